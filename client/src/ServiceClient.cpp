/*
 * Connects a client port to a component's service port, takes the provider's object reference out
 * of the connection's properties, and calls the service through it. The area and map clients each
 * build on such a connection and narrow its reference to their own interface before any request.
 * Area information comes in one call, while map windows are fetched whole or in bands, depending
 * on a cell budget. The remote calls go through the component's call wrapper, so the component
 * must outlive these clients.
 */
#include <client/ServiceClient.h>

#include <client/Error.h>
#include <client/NameValue.h>

#include <cmath>
#include <limits>

namespace atlasmind::client {

ServiceClient::ServiceClient(Orb& orb, RemoteComponent& component, const std::string& portName,
                             const std::string& typeName)
  : portName_(portName)
{
  RTC::PortService_var theirs = component.port(portName);
  RTC::PortProfile_var profile =
    component.call("get_port_profile of " + portName, [&] { return theirs->get_port_profile(); });
  std::string instance;
  // The type must match and the polarity must be PROVIDED, since a port may also list interfaces
  // it requires. If several match, the last one's instance name is used.
  for (CORBA::ULong i = 0; i < profile->interfaces.length(); ++i)
    if (typeName == profile->interfaces[i].type_name.in() && profile->interfaces[i].polarity == RTC::PROVIDED)
      instance = profile->interfaces[i].instance_name.in();
  if (instance.empty()) throw Error("port " + portName + " of " + component.name() + " provides no " + typeName);

  SDOPackage::NVList portProperties;
  addStringProperty(portProperties, "port.port_type", "CorbaPort");
  const RTC::PortInterfaceProfileList interfaces = requiredInterface(typeName, instance);
  const std::string clientName = clientInstanceName();
  port_ = std::make_unique<PeerPort>(orb, clientName + "." + portName, portProperties, interfaces);

  SDOPackage::NVList properties;
  addStringProperty(properties, "port.port_type", "CorbaPort");
  // The connection has to exist before the lookup below, which reads the provider's reference from
  // the profile the connection holds.
  connection_ =
    std::make_unique<Connection>(component, portName, theirs, port_->ref(), clientName + "_" + portName, properties);

  // The provider publishes its reference under the old key and the newer
  // owner-qualified one; take the first that holds an object.
  const std::string tail = typeName + "." + instance;
  const std::string full = profile->name.in();
  const std::string owner = full.substr(0, full.rfind('.'));
  const auto& props = connection_->profile().properties;
  // For a port "Area0.P", type T and instance i, these are "port.T.i" and
  // "Area0.port.P.provided.T.i". Property names that merely end in "T.i" are added behind them as
  // a fallback, so the exact keys win.
  std::vector<std::string> keys{"port." + tail, owner + ".port." + portName + ".provided." + tail};
  for (CORBA::ULong i = 0; i < props.length(); ++i) {
    const std::string key = props[i].name.in();
    if (key.size() > tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0) keys.push_back(key);
  }
  for (const auto& key : keys) {
    for (CORBA::ULong i = 0; i < props.length() && CORBA::is_nil(provider_); ++i) {
      if (key != props[i].name.in()) continue;
      const char* ior = nullptr;
      CORBA::Object_var obj;
      // The value may be a stringified reference or an object reference, so both forms are tried.
      // A string that does not convert is passed over, and the search goes on to the next property
      // or key.
      if ((props[i].value >>= ior) && std::string(ior).rfind("IOR:", 0) == 0) {
        try {
          provider_ = orb.orb()->string_to_object(ior);
        } catch (const CORBA::Exception&) {
        }
      } else if (props[i].value >>= CORBA::Any::to_object(obj.out())) {
        provider_ = CORBA::Object::_duplicate(obj);
      }
    }
    if (!CORBA::is_nil(provider_)) break;
  }
  if (CORBA::is_nil(provider_))
    throw Error("port " + portName + " of " + component.name() + " accepted the connection but published no " +
                "reference for " + typeName + " (key port." + tail + ")");
}

ServiceClient::~ServiceClient()
{
  connection_.reset(); // disconnect before the client's port goes away
  port_.reset();
}

// The members are set up in two steps: client makes the connection, then its untyped reference is
// narrowed. A nil result means the object does not implement the interface, and construction fails
// rather than leaving a client that cannot be called.
AreaClient::AreaClient(Orb& orb, RemoteComponent& c)
  : component(c), client(orb, c, "AreaInfoService", "VORN::AreaInfoService")
{
  service =
    component.call("narrowing AreaInfoService", [&] { return VORN::AreaInfoService::_narrow(client.object()); });
  if (CORBA::is_nil(service))
    throw Error("the AreaInfoService reference of " + c.name() + " is not a VORN::AreaInfoService");
}

// The caller owns the returned structure and must free it, for instance by holding it in a _var.
VORN::TimedAreaInfo* AreaClient::get()
{
  return component.call("getAreaInfo", [&] { return service->getAreaInfo(); });
}

MapClient::MapClient(Orb& orb, RemoteComponent& c)
  : component(c), client(orb, c, "AbsoluteMapService", "ZADU::AbsoluteMapService")
{
  service =
    component.call("narrowing AbsoluteMapService", [&] { return ZADU::AbsoluteMapService::_narrow(client.object()); });
  if (CORBA::is_nil(service))
    throw Error("the AbsoluteMapService reference of " + c.name() + " is not a ZADU::AbsoluteMapService");
}

RTC::OGMapConfig MapClient::config()
{
  return component.call("getAbsoluteOGMapConfig", [&] { return service->getAbsoluteOGMapConfig(); });
}

namespace {

// A coordinate inside stored column (or row) `cell`, so that the service's
// truncation toward zero lands on exactly that cell.
double inside(double origin, double scale, long long cell)
{
  // Aiming at the middle leaves room for rounding in the service's division. With origin 0 and
  // scale 0.5, cell 3 gives 1.75, which divides back to 3.5 and truncates to 3; cell -2 gives
  // -1.25, then -2.5, then -2.
  return origin + (static_cast<double>(cell) + (cell < 0 ? -0.5 : 0.5)) * scale;
}

// Returns width x height cells, row by row. fetch makes one request and returns a reply that frees
// itself; progress receives the number of rows finished so far. An empty window returns at once,
// without a request or a progress call.
template <class Cell, class Fetch>
std::vector<Cell> fetchWindow(MapClient& map, double x, double y, CORBA::ULong width, CORBA::ULong height,
                              std::uint64_t budget, Cell outside, Fetch fetch,
                              const std::function<void(CORBA::ULong)>& progress)
{
  // Widened before multiplying, so that the product cannot wrap around in 32 bits and slip past
  // the limit.
  const std::uint64_t total = static_cast<std::uint64_t>(width) * height;
  if (total > std::numeric_limits<CORBA::ULong>::max())
    throw UsageError("a window of " + std::to_string(width) + " x " + std::to_string(height) + " cells is too large");
  std::vector<Cell> cells(static_cast<std::size_t>(total), outside);
  if (total == 0) return cells;
  // A reply must hold exactly the cells asked for, because the copy loops index it by the
  // requested size.
  auto check = [&](CORBA::ULong got, std::uint64_t want) {
    if (got != want)
      throw Error("the map service of " + map.component.name() + " returned " + std::to_string(got) +
                  " cells for a window of " + std::to_string(want));
  };
  // A window within the budget is asked for with the caller's own coordinates, so the map
  // configuration is not needed.
  if (total <= budget) {
    const auto reply = fetch(x, y, width, height);
    check(reply->cells.length(), total);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = reply->cells[static_cast<CORBA::ULong>(i)];
    progress(height);
    return cells;
  }
  // Larger windows go in bands of whole rows (or row pieces for very wide
  // ones), each asked for at a point inside its first stored cell.
  const RTC::OGMapConfig c = map.config();
  // The corner in units of cells, counted from the map's origin. A zero scale gives an infinity or
  // NaN here, which the test below catches before the conversion to an integer.
  const double qx = (x - c.origin.position.x) / c.xScale, qy = (y - c.origin.position.y) / c.yScale;
  const double limit = 2147483647.0;
  if (!std::isfinite(qx) || !std::isfinite(qy) || std::fabs(qx) > limit || std::fabs(qy) > limit) {
    progress(height);
    return cells; // the service places such a window wholly outside the map
  }
  const long long col0 = static_cast<long long>(std::trunc(qx)), row0 = static_cast<long long>(std::trunc(qy));
  // With a budget of 1000 cells, a window 300 wide goes in bands of 300 x 3, and one 3000 wide in
  // pieces of 1000 x 1. The lower bound of one row keeps the outer loop advancing.
  const CORBA::ULong tileW = static_cast<CORBA::ULong>(std::min<std::uint64_t>(width, budget));
  const CORBA::ULong tileH = static_cast<CORBA::ULong>(std::max<std::uint64_t>(1, budget / tileW));
  for (CORBA::ULong r = 0; r < height; r += tileH) {
    const CORBA::ULong h = std::min(tileH, height - r);
    for (CORBA::ULong k = 0; k < width; k += tileW) {
      const CORBA::ULong w = std::min(tileW, width - k);
      const auto reply =
        fetch(inside(c.origin.position.x, c.xScale, col0 + k), inside(c.origin.position.y, c.yScale, row0 + r), w, h);
      check(reply->cells.length(), static_cast<std::uint64_t>(w) * h);
      // The reply is packed at its own width w, while the result has rows of the full width. In a
      // window 3000 wide, cell i = 5 of the piece at k = 1000 lands in column 1005.
      for (CORBA::ULong j = 0; j < h; ++j)
        for (CORBA::ULong i = 0; i < w; ++i)
          cells[static_cast<std::size_t>(r + j) * width + k + i] = reply->cells[i + j * w];
    }
    progress(r + h);
  }
  return cells;
}

} // namespace

// A bandCells of zero selects the default budget for byte cells. 255 fills the window when it lies
// too far out to be requested.
std::vector<CORBA::Octet> MapClient::bytes(double x, double y, CORBA::ULong width, CORBA::ULong height,
                                           const std::function<void(CORBA::ULong)>& progress, std::uint64_t bandCells)
{
  return fetchWindow<CORBA::Octet>(
    *this, x, y, width, height, bandCells > 0 ? bandCells : defaultBandCells(false), 255,
    [&](double wx, double wy, CORBA::ULong w, CORBA::ULong h) {
      return ZADU::TimedAbsoluteOGMapData_var(
        component.call("getAbsoluteOGMap", [&] { return service->getAbsoluteOGMap(wx, wy, w, h); }));
    },
    progress);
}

// Works as bytes does, with its own default budget and -1 as the value outside the map.
std::vector<CORBA::Float> MapClient::floats(double x, double y, CORBA::ULong width, CORBA::ULong height,
                                            const std::function<void(CORBA::ULong)>& progress, std::uint64_t bandCells)
{
  return fetchWindow<CORBA::Float>(
    *this, x, y, width, height, bandCells > 0 ? bandCells : defaultBandCells(true), -1.0f,
    [&](double wx, double wy, CORBA::ULong w, CORBA::ULong h) {
      // The _var takes ownership of the reply, so each band's memory is released before the next
      // one is fetched.
      return ZADU::TimedFloatAbsoluteOGMapData_var(
        component.call("getFloatAbsoluteOGMap", [&] { return service->getFloatAbsoluteOGMap(wx, wy, w, h); }));
    },
    progress);
}

} // namespace atlasmind::client

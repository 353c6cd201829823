#include "AbsoluteMapServiceSVC_impl.h"

#include "MapWindow.h"

#include <omniORB4/callHandle.h>
#include <omniORB4/omniORB.h>

#include <usableCores.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A reply with room for the whole window, allocated before the map lock is
// taken so that a refused or failed allocation never holds it. Requests are
// checked before anything is allocated: a cell count beyond the 32-bit
// sequence length, then a reply message (headers and map configuration
// included) larger than the ORB may send (the giopMaxMsgSize it was started
// with). Such a reply
// could never leave: building it would only cost seconds and gigabytes
// before the ORB gave up on it.
// The GIOP 1.2 message header (12 octets) and reply header (request id,
// reply status, an empty service context list: 12 octets), after which the
// body starts on an 8-octet boundary.
constexpr std::uint64_t kReplyHeaders = 24;

// Octets of the whole reply message of a window of `cells` cells: headers,
// time stamp and map configuration, the cells' sequence length, the cells.
template <class Reply, class Cell>
std::uint64_t replyMessageSize(CORBA::ULong cells)
{
  static const std::uint64_t withoutCells = [] {
    Reply empty{};
    cdrCountingStream counting(nullptr, nullptr, kReplyHeaders);
    empty >>= counting;
    return static_cast<std::uint64_t>(counting.total());
  }();
  return withoutCells + std::uint64_t{cells} * sizeof(Cell);
}

// The window's cell count, once it is known that its reply could be sent.
template <class Reply, class Cell>
CORBA::ULong checkedCellCount(CORBA::ULong width, CORBA::ULong height)
{
  const std::optional<CORBA::ULong> cells = atlasmind::windowCellCount(width, height);
  if (!cells) throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO); // does not fit a sequence
  if (replyMessageSize<Reply, Cell>(*cells) > omniORB::giopMaxMsgSize())
    throw CORBA::MARSHAL(omni::MARSHAL_MessageSizeExceedLimitOnServer, CORBA::COMPLETED_NO);
  return *cells;
}

template <class Reply>
Reply* newReply(CORBA::ULong cells)
{
  try {
    typename Reply::_var_type reply = new Reply();
    reply->cells.length(cells);
    return reply._retn();
  } catch (const std::bad_alloc&) {
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
}

// Header of a window reply: the stored time stamp and configuration, with the
// requested corner as origin position; width and height stay the whole map's.
template <class Reply>
void fillHeader(const ZADU::TimedAbsoluteOGMapData& map, double x, double y, Reply& reply)
{
  reply.tm = map.tm;
  reply.mapconfig = map.mapconfig;
  reply.mapconfig.origin.position.x = x;
  reply.mapconfig.origin.position.y = y;
}

template <class Cell>
using FillRows = void (*)(const ZADU::TimedAbsoluteOGMapData&, const atlasmind::WindowPlacement&, Cell*, std::int64_t,
                          std::int64_t);

// Cells per band of rows below which another thread costs more than it saves.
constexpr std::uint64_t kCellsPerBand = std::uint64_t{1} << 21;

// Fills the window in bands of rows, on as many threads as it is worth.
template <class Cell>
void fillInBands(const ZADU::TimedAbsoluteOGMapData& map, const atlasmind::WindowPlacement& window, Cell* out,
                 CORBA::ULong cells, FillRows<Cell> fill)
{
  const std::int64_t rows = window.height;
  const std::size_t bands = static_cast<std::size_t>(
    std::max<std::int64_t>(1, std::min<std::int64_t>({static_cast<std::int64_t>(atlasmind::usableCores()), rows,
                                                      static_cast<std::int64_t>(cells / kCellsPerBand)})));
  const std::int64_t share = (rows + static_cast<std::int64_t>(bands) - 1) / static_cast<std::int64_t>(bands);
  std::vector<std::thread> crew;
  for (std::size_t b = 1; b < bands; ++b) {
    const std::int64_t from = static_cast<std::int64_t>(b) * share;
    try {
      crew.emplace_back(fill, std::cref(map), std::cref(window), out, from, from + share);
    } catch (const std::system_error&) {
      fill(map, window, out, from, from + share); // no thread to be had: this one does it
    }
  }
  fill(map, window, out, 0, share);
  for (std::thread& t : crew) t.join();
}

// A window reply of `cells` cells (checkedCellCount): allocated whole without
// the lock, its header taken under the map lock. Given the owner of the
// stored cells, a reference to it is taken too and the cells are written
// after the lock is released, in parallel: the cells of a load never change,
// and the reference keeps them alive through any reload. Without an owner
// they are written under the lock.
template <class Reply, class Cell>
Reply* windowReply(const ZADU::TimedAbsoluteOGMapData& map, std::mutex& lock,
                   const std::shared_ptr<const CORBA::Octet>* owner, double x, double y, CORBA::ULong width,
                   CORBA::ULong height, CORBA::ULong cells, FillRows<Cell> fill)
{
  typename Reply::_var_type reply = newReply<Reply>(cells);
  ZADU::TimedAbsoluteOGMapData stable{}; // borrows the stored cells
  std::shared_ptr<const CORBA::Octet> keep;
  atlasmind::WindowPlacement window{};
  {
    std::lock_guard<std::mutex> guard(lock);
    fillHeader(map, x, y, reply.inout());
    window = atlasmind::placeWindow(map.mapconfig, x, y, width, height);
    if (!owner || !*owner || owner->get() != map.cells.get_buffer()) {
      fill(map, window, reply->cells.get_buffer(), 0, -1);
      return reply._retn();
    }
    keep = *owner;
    stable.mapconfig = map.mapconfig;
    stable.cells.replace(map.cells.maximum(), map.cells.length(), const_cast<CORBA::Octet*>(keep.get()), false);
  }
  fillInBands(stable, window, reply->cells.get_buffer(), cells, fill);
  return reply._retn();
}

} // namespace

AbsoluteMapServiceSVC_impl::AbsoluteMapServiceSVC_impl(ZADU::TimedAbsoluteOGMapData* map, std::mutex* lock,
                                                       const std::shared_ptr<const CORBA::Octet>* owner)
  : storedMap(map), mapLock(lock), cellsOwner(owner)
{
}

// A remote getAbsoluteOGMap: the reply's header is taken under the map lock
// with a reference to the stored cells, and its cells are marshalled
// straight from them after the lock is released (streamByteWindow). The
// cells of a load never change, and the reference keeps them alive through
// any reload until the reply has gone out.
class AbsoluteMapServiceSVC_impl::StreamedWindowCall : public omniCallDescriptor
{
public:
  explicit StreamedWindowCall(AbsoluteMapServiceSVC_impl& servant)
    : omniCallDescriptor(&StreamedWindowCall::call, "getAbsoluteOGMap", 17, 0, kNoUserExceptions, 0, 1),
      servant_(servant)
  {
  }

  void unmarshalArguments(cdrStream& in) override
  {
    x_ <<= in;
    y_ <<= in;
    width_ <<= in;
    height_ <<= in;
  }

  void marshalReturnedValues(cdrStream& out) override
  {
    if (!streamed_) {
      copied_.in() >>= out;
      return;
    }
    header_.tm >>= out;
    header_.mapconfig >>= out;
    atlasmind::streamByteWindow(stored_, window_, out);
  }

private:
  static void call(omniCallDescriptor* descriptor, omniServant*)
  {
    static_cast<StreamedWindowCall*>(descriptor)->plan();
  }

  void plan()
  {
    const CORBA::ULong cells = checkedCellCount<ZADU::TimedAbsoluteOGMapData, CORBA::Octet>(width_, height_);
    const ZADU::TimedAbsoluteOGMapData& map = *servant_.storedMap;
    {
      std::lock_guard<std::mutex> guard(*servant_.mapLock);
      const std::shared_ptr<const CORBA::Octet>* owner = servant_.cellsOwner;
      if (owner && *owner && owner->get() == map.cells.get_buffer()) {
        keep_ = *owner;
        fillHeader(map, x_, y_, header_);
        window_ = atlasmind::placeWindow(map.mapconfig, x_, y_, width_, height_);
        stored_.mapconfig = map.mapconfig;
        // Only read; the borrowing sequence never frees them.
        stored_.cells.replace(map.cells.maximum(), map.cells.length(), const_cast<CORBA::Octet*>(keep_.get()), false);
        streamed_ = true;
        return;
      }
    }
    // No owner to hold the cells past the lock: a copy, as for a call in
    // this process.
    copied_ = windowReply<ZADU::TimedAbsoluteOGMapData, CORBA::Octet>(
      map, *servant_.mapLock, servant_.cellsOwner, x_, y_, width_, height_, cells, atlasmind::fillByteWindow);
  }

  static constexpr const char* const kNoUserExceptions[] = {nullptr};

  AbsoluteMapServiceSVC_impl& servant_;
  CORBA::Double x_ = 0.0, y_ = 0.0;
  CORBA::ULong width_ = 0, height_ = 0;
  ZADU::TimedAbsoluteOGMapData header_{}; // no cells
  ZADU::TimedAbsoluteOGMapData stored_{}; // the stored configuration, borrowing the stored cells
  std::shared_ptr<const CORBA::Octet> keep_;
  atlasmind::WindowPlacement window_{};
  bool streamed_ = false;
  ZADU::TimedAbsoluteOGMapData_var copied_;
};

CORBA::Boolean AbsoluteMapServiceSVC_impl::_dispatch(omniCallHandle& handle)
{
  // A remote call is unmarshalled, made and answered within the upcall; a
  // call from this process has no request stream and gets its reply to keep.
  if (handle.iop_s() != nullptr && std::strcmp(handle.operation_name(), "getAbsoluteOGMap") == 0) {
    StreamedWindowCall call(*this);
    handle.upcall(this, call);
    return true;
  }
  return POA_ZADU::AbsoluteMapService::_dispatch(handle);
}

AbsoluteMapServiceSVC_impl::~AbsoluteMapServiceSVC_impl() = default;

RTC::OGMapConfig AbsoluteMapServiceSVC_impl::getAbsoluteOGMapConfig()
{
  std::lock_guard<std::mutex> guard(*mapLock);
  return storedMap->mapconfig;
}

ZADU::TimedAbsoluteOGMapData* AbsoluteMapServiceSVC_impl::getAbsoluteOGMap(CORBA::Double x, CORBA::Double y,
                                                                           CORBA::ULong width, CORBA::ULong height)
{
  const CORBA::ULong cells = checkedCellCount<ZADU::TimedAbsoluteOGMapData, CORBA::Octet>(width, height);
  return windowReply<ZADU::TimedAbsoluteOGMapData, CORBA::Octet>(*storedMap, *mapLock, cellsOwner, x, y, width, height,
                                                                 cells, atlasmind::fillByteWindow);
}

ZADU::TimedFloatAbsoluteOGMapData* AbsoluteMapServiceSVC_impl::getFloatAbsoluteOGMap(CORBA::Double x, CORBA::Double y,
                                                                                     CORBA::ULong width,
                                                                                     CORBA::ULong height)
{
  const CORBA::ULong cells = checkedCellCount<ZADU::TimedFloatAbsoluteOGMapData, CORBA::Float>(width, height);
  return windowReply<ZADU::TimedFloatAbsoluteOGMapData, CORBA::Float>(*storedMap, *mapLock, cellsOwner, x, y, width,
                                                                      height, cells, atlasmind::fillFloatWindow);
}

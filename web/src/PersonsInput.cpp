#include "PersonsInput.h"

#include "SiteLink.h"

#include <client/Error.h>
#include <client/Naming.h>

#include <cmath>
#include <vector>

namespace atlasmind::web {

namespace {

// The persons of a sample as the page draws them: a point it cannot place
// (NaN, infinite) is left out, not drawn at 0.
std::vector<PersonPosition> drawable(const VORN::TimedPersonsGlobalPosition& sample)
{
  std::vector<PersonPosition> persons;
  persons.reserve(sample.data.length());
  for (CORBA::ULong i = 0; i < sample.data.length(); ++i)
    if (std::isfinite(sample.data[i].x) && std::isfinite(sample.data[i].y))
      persons.push_back({sample.data[i].x, sample.data[i].y});
  return persons;
}

} // namespace

PersonsInput::PersonsInput(const std::string& defaultNaming, client::Orb& orb, const std::string& address,
                           SiteLink& site)
{
  // "TRACKER.rtc:PORT" in the server's naming service, or an address with its own.
  std::string namingService = defaultNaming, name, portName;
  if (client::isComponentAddress(address)) {
    const client::ComponentAddress a = client::parseComponentAddress(address);
    namingService = a.namingService;
    name = a.path;
    portName = a.port;
  } else if (const auto colon = address.rfind(':'); colon != std::string::npos) {
    name = address.substr(0, colon);
    portName = address.substr(colon + 1);
    // A plain instance name is looked up anywhere in the tree, without its kind.
    if (name.find('/') == std::string::npos && name.size() > 4 && name.compare(name.size() - 4, 4, ".rtc") == 0)
      name.resize(name.size() - 4);
  }
  if (name.empty() || portName.empty())
    throw client::UsageError("--persons-from " + address +
                             ": name the tracker and its output port, as TRACKER.rtc:PORT");
  client::NamingTree naming(orb, namingService);
  tracker_ = std::make_unique<client::RemoteComponent>(orb, naming, name);
  // A missing port is said as the tracker's handle says it; what the feed
  // finds wrong with the port is said as --persons-from's.
  RTC::PortService_var theirs = tracker_->port(portName);
  try {
    // The page shows the newest persons: a live view that falls behind
    // skips samples rather than queueing them.
    feed_ = std::make_unique<client::PersonsFeed>(
      orb, *tracker_, portName,
      [&site](const VORN::TimedPersonsGlobalPosition& sample) { site.setPersons(drawable(sample)); }, "new");
  } catch (const client::UsageError&) {
    throw;
  } catch (const client::Error& e) {
    throw client::Error(std::string("--persons-from: ") + e.what());
  }
}

PersonsInput::~PersonsInput()
{
  feed_.reset();
}

} // namespace atlasmind::web

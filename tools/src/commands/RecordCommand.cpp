// `atlasmind record FILE`: joins a tracker's output port with an input port
// of the tool's own, beside the component's connection, and writes every
// sample, the component's populations, its load outcomes and states, and
// its site (at the start and after each reload) into a recording.
#include "Command.h"
#include <client/LoadOutcome.h>
#include "OptionChecks.h"
#include "RecordingWriter.h"
#include "SiteError.h"
#include "Remote.h"
#include "SiteFile.h"
#include "SiteSource.h"
#include "Target.h"
#include "ToolError.h"

#include <client/PersonsFeed.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>

namespace atlasmind::tools {

namespace {

// Feeds two independent streams into one recording until a stop signal, a time limit or a writer
// failure ends it. Samples arrive through the callback given to PersonsFeed, while populations,
// states and load outcomes are polled from the component. run owns the writer and a Recorder,
// calls start once, then poll in a loop, and closes the writer last. When the component or the
// tracker goes away, its client objects are dropped and it is looked up again about once a second,
// while the other stream goes on. Population rows carry the id of the last captured site, so that
// site must be added first.
struct RecordOptions
{
  std::string file;
  std::string name = defaultComponent;
  std::string from; // TRACKER.rtc:PORT; empty: the port that feeds NAME's persons
  double seconds = 0;
};

void say(const std::string& line)
{
  std::cerr << "atlasmind record: " + line + "\n";
}

// Joins size, resolution, origin and a hash of the cells, so two maps with equal cells but
// different origins still get different texts.
std::string mapIdentity(const ZADU::TimedAbsoluteOGMapData& map)
{
  const auto& c = map.mapconfig;
  std::uint64_t hash = 1469598103934665603ull; // FNV-1a of the cells
  for (CORBA::ULong i = 0; i < map.cells.length(); ++i) hash = (hash ^ map.cells[i]) * 1099511628211ull;
  // 64 bits make 16 hex digits, zero-padded by the format, plus the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " cells of " + formatReal(c.xScale) + " x " +
         formatReal(c.yScale) + " at " + formatReal(c.origin.position.x) + "," + formatReal(c.origin.position.y) +
         ", cells fnv1a64 " + hex;
}

// The site as the component serves it, as an area-info file.
RecordedSite captureSite(Orb& orb, RemoteComponent& comp)
{
  const Site site = fetchSite(orb, comp);
  std::ostringstream text;
  writeSite(text, site);
  RecordedSite out;
  // Stamped once the site has been fetched and written out as text, so it is no earlier than the
  // moment the site was in hand.
  out.seenNs = nowNs();
  out.component = comp.path();
  out.mapIdentity = mapIdentity(site.map);
  out.areaFile = text.str();
  return out;
}

// The output port that feeds `comp`'s persons port: a component's data
// output port among the ports of its connectors (a client's own ports have
// no owner). Empty when none does.
Target feedingPort(const GlobalOptions& g, RemoteComponent& comp)
{
  RTC::PortService_var persons = comp.port("persons");
  RTC::ConnectorProfileList_var list =
    comp.call("get_connector_profiles of persons", [&] { return persons->get_connector_profiles(); });
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    for (CORBA::ULong k = 0; k < list[i].ports.length(); ++k) {
      try {
        // Borrowed: list owns the reference and outlives this loop, so nothing is released here.
        RTC::PortService_ptr port = list[i].ports[k];
        // A connector lists both of its ends, so the persons port itself turns up among the ports
        // and is passed over.
        if (port->_is_equivalent(persons.in())) continue;
        RTC::PortProfile_var profile = port->get_port_profile();
        // Must precede the get_component_profile call below, which needs an owner to ask.
        if (CORBA::is_nil(profile->owner)) continue;
        // A port without the property reads as an empty string and is skipped as well.
        if (stringProperty(profile->properties, "port.port_type").value_or("") != "DataOutPort") continue;
        RTC::ComponentProfile_var owner = profile->owner->get_component_profile();
        // The port name may carry the instance name in front: "Tracker0.out" gives "out". Without
        // a dot, rfind returns npos, npos + 1 wraps to 0, and the whole name is kept.
        const std::string full = profile->name.in();
        Target t;
        t.naming = g.naming;
        t.name = owner->instance_name.in();
        t.port = full.substr(full.rfind('.') + 1);
        // The first match wins; further trackers feeding the same port are not looked at.
        return t;
      } catch (const CORBA::Exception&) {
        // A peer that does not answer feeds nobody.
      }
    }
  }
  return Target{};
}

// The result and ids are parallel: entry i of both belongs to area i of info. Whatever ids held
// before is discarded.
std::vector<std::int32_t> populationsOf(const VORN::TimedAreaInfo& info, std::vector<std::int32_t>& ids)
{
  std::vector<std::int32_t> out;
  ids.clear();
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    ids.push_back(info.data[i].id);
    out.push_back(info.data[i].population);
  }
  return out;
}

// What the recorder holds of the component and the tracker, each found
// again by name when it has gone.
class Recorder
{
public:
  // Keeps references only, so the options and the writer must outlive the recorder.
  Recorder(const GlobalOptions& g, const RecordOptions& o, RecordingWriter& writer)
    : g_(g), o_(o), writer_(writer), orb_(orbOptions(g))
  {
  }

  void start();
  // One round: populations now, the rest once a second.
  void poll();
  double pollSeconds() const { return pollSeconds_; }
  std::int64_t changes() const { return changes_; }

private:
  bool findComponent();
  void componentLost(const std::string& why);
  void checkComponent();
  void checkTracker();
  bool joinTracker();
  void event(const std::string& kind, const std::string& detail) { writer_.add(RecordedEvent{nowNs(), kind, detail}); }

  const GlobalOptions& g_;
  const RecordOptions& o_;
  RecordingWriter& writer_;
  // Declared before the clients built on it, so that it is destroyed after them.
  Orb orb_;
  std::unique_ptr<RemoteComponent> comp_;
  // Built on *comp_, hence reset before it. Null means the component is lost, and poll then skips
  // the populations.
  std::unique_ptr<AreaClient> areas_;
  // The writer's id for the site captured last; population rows refer to it.
  std::int64_t siteId_ = 0;
  // Counts and area ids of the last row written. Clearing last_ makes the next non-empty reading
  // count as a change.
  std::vector<std::int32_t> last_, ids_;
  RTC::LifeCycleState state_ = RTC::CREATED_STATE;
  std::uint64_t loadSequence_ = 0;
  // Set once a loss has been announced, so failed retries stay quiet until the component is found
  // again.
  bool componentSaid_ = false;

  // An empty name means that no tracker is known yet. Once filled it is kept, so a lost tracker is
  // awaited under the same name and port.
  Target tracker_;
  std::unique_ptr<RemoteComponent> trackerComp_;
  std::unique_ptr<client::PersonsFeed> feed_;
  // The tracker's counterpart of componentSaid_; joinTracker clears it on success.
  bool trackerSaid_ = false;

  double pollSeconds_ = 0.01;
  std::chrono::steady_clock::time_point nextCheck_;
  std::int64_t changes_ = 0;
};

void Recorder::start()
{
  // Only at the start is a missing component fatal; later checks keep waiting for it.
  if (!findComponent()) throw ToolError("no component " + o_.name + " to record (is it running?)");
  if (!o_.from.empty()) {
    tracker_ = parseTarget(g_, o_.from);
    if (tracker_.port.empty()) throw UsageError("--from " + o_.from + ": name the port too, as TRACKER.rtc:PORT");
  } else {
    tracker_ = feedingPort(g_, *comp_);
    if (tracker_.name.empty()) {
      // Counts as announced, so a later successful join is reported and failed attempts in between
      // are not.
      trackerSaid_ = true;
      say("no component's output port feeds port persons of " + comp_->name() +
          " yet; recording the component and waiting for a tracker (or name one with --from TRACKER.rtc:PORT)");
      event("tracker", "none yet");
    }
  }
  // The result is ignored on purpose: a failed join leaves feed_ null, and checkTracker tries
  // again.
  if (!tracker_.name.empty()) joinTracker();
  nextCheck_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

// Entered with comp_ null. If the lookup itself throws, comp_ stays null and the catch returns
// false silently; if a later step throws, comp_ is set and the half-built state goes through
// componentLost.
bool Recorder::findComponent()
{
  try {
    comp_ = std::make_unique<RemoteComponent>(tools::findComponent(orb_, g_, o_.name));
    areas_ = std::make_unique<AreaClient>(orb_, *comp_);
    state_ = comp_->state();
    event("state", stateName(state_));
    // The sequence is read before the site is captured. A reload that falls in between then shows
    // as a new sequence at the next check, and the site is captured again.
    const client::LoadReport load = client::readLoadReport(*comp_);
    loadSequence_ = load.sequence;
    if (load.sequence > 0) event("load", load.summary());
    siteId_ = writer_.add(captureSite(orb_, *comp_));
    // A rate that cannot be read does not cost the component; the previous poll period stays.
    try {
      const double rate = comp_->context()->get_rate();
      // One execution period, held between 10 and 100 ms: 50 Hz gives 0.02 s, 1000 Hz is raised to
      // 0.01 s and 5 Hz is cut to 0.1 s.
      if (rate > 0) pollSeconds_ = std::clamp(1.0 / rate, 0.01, 0.1);
    } catch (const CORBA::Exception&) {
    }
    // Forces a fresh population row under the new site id, even if the counts are the same as
    // before the loss.
    last_.clear();
    return true;
  } catch (const std::exception& e) {
    if (!comp_) return false;
    componentLost(e.what());
    return false;
  }
}

// Drops the clients on each call but announces the loss only once. The order matters, as areas_
// was built on *comp_.
void Recorder::componentLost(const std::string& why)
{
  areas_.reset();
  comp_.reset();
  if (componentSaid_) return;
  componentSaid_ = true;
  say(o_.name + " is gone (" + why + "); waiting for it, the samples are still recorded");
  event("component", "lost: " + why);
}

// Looks the tracker up afresh and subscribes. The callback uses this and writer_, so feed_ must
// not outlive the recorder. Failure leaves both pointers null and is announced once.
bool Recorder::joinTracker()
{
  try {
    trackerComp_ = std::make_unique<RemoteComponent>(tools::findComponent(orb_, tracker_));
    feed_ = std::make_unique<client::PersonsFeed>(orb_, *trackerComp_, tracker_.port,
                                                  [this](const VORN::TimedPersonsGlobalPosition& s) {
                                                    RecordedSample sample;
                                                    // Taken on entry, before the positions are copied,
                                                    // so a large sample does not shift its own time.
                                                    sample.receivedNs = nowNs();
                                                    sample.tmSec = s.tm.sec;
                                                    sample.tmNsec = s.tm.nsec;
                                                    sample.positions.resize(s.data.length());
                                                    for (CORBA::ULong i = 0; i < s.data.length(); ++i)
                                                      sample.positions[i] = {s.data[i].x, s.data[i].y};
                                                    writer_.add(std::move(sample));
                                                  });
    event("tracker", "joined " + trackerComp_->path() + ":" + tracker_.port);
    if (trackerSaid_) say("tracker " + tracker_.name + " is back; recording its samples again");
    trackerSaid_ = false;
    return true;
  } catch (const std::exception& e) {
    // The feed was built on *trackerComp_ and goes first.
    feed_.reset();
    trackerComp_.reset();
    if (!trackerSaid_) {
      trackerSaid_ = true;
      say("tracker " + tracker_.name + ":" + tracker_.port + " cannot be joined (" + e.what() + "); waiting for it");
      event("tracker", std::string("lost: ") + e.what());
    }
    return false;
  }
}

void Recorder::checkTracker()
{
  // Reached while no tracker is known: the component's connectors are searched again at each check
  // until one feeds it.
  if (tracker_.name.empty()) {
    try {
      if (comp_) tracker_ = feedingPort(g_, *comp_);
    } catch (const std::exception&) {
      return; // the component's own check says so
    }
    if (tracker_.name.empty()) return;
  }
  if (feed_ && feed_->connected()) return;
  // A feed that exists but is no longer connected was joined before, so this is a fresh loss.
  // Setting the flag here keeps a failing joinTracker below from announcing it twice.
  if (feed_ && !trackerSaid_) {
    trackerSaid_ = true;
    say("tracker " + tracker_.name + " has gone or dropped the connection; waiting for it");
    event("tracker", "lost");
  }
  feed_.reset();
  trackerComp_.reset();
  joinTracker();
}

// Runs about once a second. Exceptions are left to poll, which treats them as the loss of the
// component.
void Recorder::checkComponent()
{
  if (!comp_) {
    if (!findComponent()) return;
    if (componentSaid_) say(o_.name + " is back; recording it again");
    componentSaid_ = false;
    event("component", "found " + comp_->path());
    return;
  }
  const RTC::LifeCycleState state = comp_->state();
  // Compared with the last state seen, so a state entered and left between two checks is not
  // recorded.
  if (state != state_) event("state", stateName(state));
  state_ = state;
  const client::LoadReport load = client::readLoadReport(*comp_);
  // Any difference counts, a smaller number too. Several loads between two checks give one event
  // and one site.
  if (load.sequence != loadSequence_) {
    loadSequence_ = load.sequence;
    event("load", load.summary());
    siteId_ = writer_.add(captureSite(orb_, *comp_));
    last_.clear();
  }
}

void Recorder::poll()
{
  if (std::chrono::steady_clock::now() >= nextCheck_) {
    // Set before the checks run, so the next one is due a second after this one began, however
    // long the lookups take.
    nextCheck_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    try {
      checkComponent();
    } catch (const std::exception& e) {
      componentLost(e.what());
    }
    // Outside the try and independent of the component, so samples can resume while the component
    // is still away.
    checkTracker();
  }
  if (!areas_) return;
  try {
    VORN::TimedAreaInfo_var info = areas_->get();
    // Taken after the reply, so it marks when the populations were known here.
    const std::int64_t seen = nowNs();
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> now = populationsOf(info.in(), ids);
    // The ids are compared too: counts 2, 0 for areas 1, 2 and the same counts for areas 1, 3 are
    // different readings.
    if (now == last_ && ids == ids_) return;
    // Copied, because now is moved into the row further down.
    last_ = now;
    ids_ = ids;
    RecordedPopulations change;
    change.seenNs = seen;
    change.siteId = siteId_;
    change.areaIds = ids;
    change.populations = std::move(now);
    writer_.add(std::move(change));
    ++changes_;
  } catch (const std::exception& e) {
    componentLost(e.what());
  }
}

int run(const GlobalOptions& g, const RecordOptions& o)
{
  catchStopSignals();
  std::map<std::string, std::string> about{
    {"component", o.name}, {"tracker", o.from}, {"tool", "atlasmind record"}, {"started_ns", std::to_string(nowNs())}};
  // Declared before recorder, so it is destroyed after the feed whose callback writes into it.
  RecordingWriter writer(o.file, about);
  Recorder recorder(g, o, writer);
  recorder.start();
  std::cerr << "atlasmind record: recording into " << o.file << " (Ctrl-C ends)\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds);
  // Zero seconds means no limit; end then lies at the starting moment and is not consulted.
  while (!stopRequested() && (o.seconds <= 0 || std::chrono::steady_clock::now() < end)) {
    if (const std::string failed = writer.failure(); !failed.empty()) {
      std::cerr << "atlasmind record: " << failed << "; the recording ends (what was committed before stays)\n";
      return exitFailure;
    }
    recorder.poll();
    pauseFor(recorder.pollSeconds());
  }
  // Closing can fail like any other write, so success is reported only after it.
  try {
    writer.close();
  } catch (const atlasmind::site::Error& e) {
    std::cerr << "atlasmind record: " << e.what() << "; the recording ends (what was committed before stays)\n";
    return exitFailure;
  }
  std::cout << "recorded " << writer.committedSamples() << " samples and " << recorder.changes()
            << " population changes into " << o.file << "\n";
  return exitOk;
}

} // namespace

Command recordCommand(CLI::App& app)
{
  // Shared with the returned lambda, since parsing fills the fields after this function has
  // returned.
  auto o = std::make_shared<RecordOptions>();
  auto* sub = app.add_subcommand("record", "record a tracker's samples and the component's populations into FILE");
  sub->footer("The tool joins the tracker's output port with an input port of its own, beside the component's\n"
              "connection: --from names it, or else it is the component's output port that feeds NAME's persons\n"
              "port. FILE (SQLite, see the README for its tables) gets every sample bit-exact with the time it\n"
              "came, the populations each time they change (read every execution period of NAME, 10 to 100\n"
              "times a second), load outcomes, states, and the site at the start and after each reload.\n"
              "Ends on Ctrl-C, SIGTERM or --for; a component or tracker that goes away is waited for.");
  sub->add_option("FILE", o->file, "the recording to create (must not exist)")->required();
  addComponentOption(sub, o->name);
  sub->add_option("--from", o->from, "the tracker's output port, as TRACKER.rtc:PORT (e.g. Tracker0.rtc:out)");
  sub->add_option("--for", o->seconds, "seconds to record (default: until stopped)")->check(positiveNumber(1e9));
  return {sub, [o](const GlobalOptions& g) { return run(g, *o); }};
}

} // namespace atlasmind::tools

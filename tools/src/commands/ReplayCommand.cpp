// `atlasmind replay FILE`: pushes a recording's samples into a persons port
// with the recorded spacing (divided by --rate), as the tracker sent them.
#include "Command.h"
#include "OptionChecks.h"
#include "PersonsOutput.h"
#include "RecordingReader.h"
#include "Remote.h"
#include "SiteFile.h"
#include "Target.h"
#include "ToolError.h"

#include <client/DataSamples.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

namespace atlasmind::tools {

namespace {

// Sends a recording's samples to a component's persons port at the recorded pace. The command
// callback checks the options and calls run, which reads the recording's summary, connects to the
// port and calls replayOnce for a single pass, or for pass after pass with --loop. Within a pass
// the reader hands over one sample at a time: waitUntil holds it until it is due, toSample builds
// the port's type, and the encoded bytes are put on the port. A stop signal ends the waiting and
// the pass, after which run still closes the connection and prints the counts.
struct ReplayOptions
{
  std::string file;
  std::string to = std::string(defaultComponent) + ":persons";
  double rate = 1;
  bool loop = false;
  double from = 0, until = -1; // seconds from the recording's first sample; -1: its end
  bool keepTime = false;
};

using Clock = std::chrono::steady_clock;

// Sleeps until `due`: in slices that notice Ctrl-C, then the last
// milliseconds exactly.
void waitUntil(Clock::time_point due)
{
  const auto slack = std::chrono::milliseconds(25);
  // With a due time 100 ms ahead this asks for a pause of about 75 ms. The time left is measured
  // afresh in each round, so a pause that ends early only leads to another one.
  while (!stopRequested() && Clock::now() + slack < due)
    pauseFor(std::chrono::duration<double>(due - Clock::now() - slack).count());
  if (!stopRequested()) std::this_thread::sleep_until(due);
}

VORN::TimedPersonsGlobalPosition toSample(const RecordedSample& r, bool keepTime)
{
  VORN::TimedPersonsGlobalPosition s;
  if (keepTime) {
    s.tm.sec = r.tmSec;
    s.tm.nsec = r.tmNsec;
  } else {
    // The clock reading is split into whole seconds and the remainder: 1500000000 ns becomes sec 1
    // and nsec 500000000.
    const std::int64_t now = nowNs();
    s.tm.sec = static_cast<CORBA::ULong>(now / 1000000000);
    s.tm.nsec = static_cast<CORBA::ULong>(now % 1000000000);
  }
  // The sequence must have its length before its elements are written. A sample without positions
  // goes out with length 0.
  s.data.length(static_cast<CORBA::ULong>(r.positions.size()));
  for (std::size_t i = 0; i < r.positions.size(); ++i) {
    s.data[static_cast<CORBA::ULong>(i)].x = r.positions[i].x;
    s.data[static_cast<CORBA::ULong>(i)].y = r.positions[i].y;
  }
  return s;
}

struct ReplayCounts
{
  long sent = 0, refused = 0;
};

void progress(double done, double total, long samples, double rate)
{
  char line[160];
  // The carriage return rewrites the same terminal line, and the trailing spaces cover the end of
  // a slightly longer line before it.
  std::snprintf(line, sizeof line, "\ratlasmind replay: %.1f of %.1f s, %ld samples, %.1f samples/s   ", done, total,
                samples, rate);
  std::cerr << line << std::flush;
}

// One pass over the range; false when stopped.
bool replayOnce(RecordingReader& reader, RemoteComponent& comp, const std::string& port, PersonsLink& out,
                const ReplayOptions& o, const RecordingSummary& summary, ReplayCounts& counts)
{
  const std::int64_t firstNs = summary.firstNs;
  const std::int64_t fromNs = firstNs + static_cast<std::int64_t>(o.from * 1e9);
  // Both offsets count from the first sample of the recording. The option checks cap them at 1e9
  // s, which is 1e18 ns and fits in 64 bits.
  const std::int64_t untilNs = o.until < 0 ? INT64_MAX : firstNs + static_cast<std::int64_t>(o.until * 1e9);
  const bool terminal = ::isatty(2) != 0;
  const Clock::time_point start = Clock::now();
  std::int64_t base = -1;
  const double total = static_cast<double>(std::min(untilNs, summary.lastNs) - std::max(fromNs, summary.firstNs)) / 1e9;
  auto lastShown = start;
  long passSent = 0;
  reader.samples(
    [&](const RecordedSample& r) {
      // Time runs from the first sample delivered in this pass, not from the start of the
      // recording, so --from 30 does not begin with a wait of 30 s. At --rate 2 a sample received
      // 10 s after the base is due 5 s after start.
      if (base < 0) base = r.receivedNs;
      if (o.rate > 0)
        waitUntil(start + std::chrono::nanoseconds(
                            static_cast<std::int64_t>(static_cast<double>(r.receivedNs - base) / o.rate)));
      // waitUntil also returns early on a stop, so the flag is looked at again before the sample
      // is sent.
      if (stopRequested()) return false;
      const OpenRTM::CdrData data = client::encodePersons(toSample(r, o.keepTime), out.little);
      const OpenRTM::PortStatus status = comp.call("put on port " + port, [&] { return out.inport->put(data); });
      if (status == OpenRTM::PORT_OK) {
        ++counts.sent;
        ++passSent;
      } else if (status == OpenRTM::BUFFER_FULL || status == OpenRTM::BUFFER_TIMEOUT) {
        // A full buffer costs this one sample: it is counted and not sent again, so the samples
        // after it keep their times. Other failures end the replay.
        ++counts.refused;
      } else {
        throw ToolError("the port rejected a sample: " + portStatusName(status));
      }
      if (terminal && Clock::now() - lastShown > std::chrono::milliseconds(200)) {
        lastShown = Clock::now();
        const double elapsed = std::chrono::duration<double>(lastShown - start).count();
        progress(static_cast<double>(r.receivedNs - base) / 1e9, total, passSent, passSent / std::max(elapsed, 1e-9));
      }
      return true;
    },
    fromNs, untilNs);
  if (terminal) std::cerr << "\n";
  return !stopRequested();
}

int run(const GlobalOptions& g, const ReplayOptions& o)
{
  catchStopSignals();
  RecordingReader reader(o.file);
  const RecordingSummary summary = reader.summary();
  // Tested before the ORB is set up, so an empty recording is refused without contacting the
  // component.
  if (summary.samples == 0) throw ToolError(o.file + " holds no samples to replay");
  Target target = parseTarget(g, o.to);
  if (target.port.empty()) target.port = "persons";
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, target);
  PersonsLink out(orb, comp, target.port, "");
  // Needed for the wait before closing, which is five periods held between 0.2 and 2 s: a period
  // of 0.1 s gives 0.5 s, one of 0.001 s gives 0.2 s.
  const double period = cyclePeriod(comp, "replay");
  ReplayCounts counts;
  do {
    if (!replayOnce(reader, comp, target.port, out, o, summary, counts)) break;
  } while (o.loop);
  // The component takes a sample in its next cycle; closing first would drop it.
  if (counts.sent > 0) pauseFor(std::clamp(5 * period, 0.2, 2.0));
  out.connection.close();
  std::cout << "replayed " << counts.sent << " samples of " << o.file << " to port " << target.port << " of "
            << comp.name() << "\n";
  if (counts.refused > 0) std::cout << counts.refused << " samples were refused by the port\n";
  return exitOk;
}

} // namespace

Command replayCommand(CLI::App& app)
{
  // Shared, because the parser writes into these fields and the callback reads them after this
  // function has returned.
  auto o = std::make_shared<ReplayOptions>();
  auto* sub = app.add_subcommand("replay", "push a recording's samples into a persons port, with their spacing");
  sub->footer("Samples go out with the recorded spacing divided by --rate (0: as fast as the port takes them),\n"
              "stamped with the time they are sent (--keep-time: as recorded). --from and --until are seconds\n"
              "from the recording's first sample. A progress line is shown on a terminal.");
  sub->add_option("FILE", o->file, "the recording")->required();
  sub->add_option("--to", o->to, "NAME:PORT to push into (default Atlasmind0:persons)");
  sub->add_option("-r,--rate", o->rate, "speed against the recording (default 1; 0: no pauses)")
    ->check(nonNegativeNumber(1e6));
  sub->add_flag("--loop", o->loop, "start again at the end until stopped");
  sub->add_option("--from", o->from, "start at this many seconds into the recording")->check(nonNegativeNumber(1e9));
  sub->add_option("--until", o->until, "stop at this many seconds into the recording")->check(nonNegativeNumber(1e9));
  sub->add_flag("--keep-time", o->keepTime, "send the recorded time stamps instead of the time of sending");
  return {sub, [o](const GlobalOptions& g) {
            // Compared here because both values are known only after parsing. The default of -1
            // means no end and passes; equal values pass too.
            if (o->until >= 0 && o->until < o->from) throw UsageError("--until comes before --from");
            return run(g, *o);
          }};
}

} // namespace atlasmind::tools

// Replay as users run it: `atlasmind replay` in a process of its own, into
// the persons port of a component hosted here, which notes when each sample
// arrives. The spacing of the arrivals against the recorded spacing at
// 100 Hz, and the highest rate, each against `atlasmind push` sending the
// same samples from a file (in the page cache) into the same port.
#include "support/BenchSupport.h"

#include <RecordingWriter.h>

#include <KoruGlobalPlanning.hh>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/Manager.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench::Clock;

// When each sample reached the port.
struct Arrivals
{
  // Connectors append from whichever thread delivers a sample while the benchmark's thread clears
  // and copies the list, so every access to it holds this lock.
  std::mutex mutex;
  std::vector<Clock::time_point> at;
  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex);
    at.clear();
  }
  // Returns a copy and leaves the list as it was; arrivalsOf() empties it with clear() before each
  // run.
  std::vector<Clock::time_point> take()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return at;
  }
};
Arrivals arrivals;

// The port's own connector, with the arrival noted before the sample is
// decoded and stored.
class StampingConnector : public RTC::InPortConnector
{
public:
  // The base gets the inner connector's buffer through an aliasing shared_ptr, which points at the
  // buffer but shares ownership of the connector, so the buffer lives as long as either holder.
  // Bases are initialised before members, so inner is moved from only after these uses.
  explicit StampingConnector(std::shared_ptr<RTC::InPortConnector> inner)
    : InPortConnector(inner->profile(), inner->isLittleEndian(),
                      std::shared_ptr<RTC::BufferBase>(inner, inner->getBuffer())),
      inner_(std::move(inner))
  {
  }
  // The stamp is taken under the lock, so the list keeps the order of the stamps. The lock is
  // released before forwarding, so decoding and storing never hold up another access to the list.
  OpenRTM::PortStatus write(const OpenRTM::CdrData& data) override
  {
    {
      std::lock_guard<std::mutex> lock(arrivals.mutex);
      arrivals.at.push_back(Clock::now());
    }
    return inner_->write(data);
  }

private:
  std::shared_ptr<RTC::InPortConnector> inner_;
};

class StampingInPort : public RTC::InPort<VORN::TimedPersonsGlobalPosition>
{
public:
  using InPort::InPort;

protected:
  // Wraps whatever connector the base port makes, so samples from replay and from push pass
  // through the same stamping.
  std::shared_ptr<RTC::InPortConnector> createConnector(RTC::ConnectorInfo info, bool littleEndian) override
  {
    return std::make_shared<StampingConnector>(InPort::createConnector(std::move(info), littleEndian));
  }
};

class Receiver : public RTC::DataFlowComponentBase
{
public:
  explicit Receiver(RTC::Manager* manager) : DataFlowComponentBase(manager), in_("persons", sample_) {}
  RTC::ReturnCode_t onInitialize() override
  {
    // Room for every sample of a run, so that none is refused.
    getProperties().setProperty("port.inport.persons.buffer.length", "65536");
    // The buffer length has to be set before this call, because the port takes its settings from
    // the component's properties when it is added.
    addInPort("persons", in_);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override
  {
    // Empties the buffer on each cycle. The values are dropped, as only the arrival times noted by
    // the connector count.
    while (in_.read()) {}
    return RTC::RTC_OK;
  }

private:
  VORN::TimedPersonsGlobalPosition sample_;
  StampingInPort in_;
};

const char* const receiverSpec[] = {
  "implementation_id", "Receiver", "type_name",         "Receiver",     "category", "Bench", "activity_type",
  "PERIODIC",          "kind",     "DataFlowComponent", "max_instance", "1",        ""};

struct Site
{
  Site()
  {
    const std::vector<std::string> args{"bench_replay",
                                        "-o",
                                        "corba.nameservers:" + naming.hostPort(),
                                        "-o",
                                        "corba.endpoint:127.0.0.1:",
                                        "-o",
                                        "exec_cxt.periodic.rate:1000",
                                        "-o",
                                        "logger.enable:NO",
                                        "-f",
                                        "/nonexistent/rtc.conf"};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay alive and unchanged until init()
    // has returned.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RTC::Manager* manager = RTC::Manager::init(static_cast<int>(args.size()), argv.data());
    manager->activateManager();
    // With true the call returns at once and the ORB runs on a thread of its own; otherwise the
    // constructor would stop here.
    manager->runManager(true);
    coil::Properties profile(receiverSpec);
    manager->registerFactory(
      profile, [](RTC::Manager* m) -> RTC::RTObject_impl* { return new Receiver(m); },
      [](RTC::RTObject_impl* c) { delete c; });
    // The fixed instance name is the one both tools address, as Receiver0:persons for replay and
    // Receiver0 for push.
    RTC::RTObject_impl* comp = manager->createComponent("Receiver?instance_name=Receiver0");
    RTC::RTObject_var self = comp->getObjRef();
    RTC::ExecutionContext_var ec = comp->getExecutionContext(0);
    ec->activate_component(self.in());
  }
  bench::ScratchDir dir{"atlasmind-bench-replay"};
  testsupport::NamingService naming;
};

// Built on the first call and then shared by both benchmarks, so the manager is initialised once
// per process.
Site& site()
{
  static Site s;
  return s;
}

// A recording of `n` samples of 10 persons, 1/hz apart, and the same samples
// as push's lines.
void makeSamples(int n, double hz, const std::string& recording, const std::string& lines)
{
  atlasmind::site::RecordingWriter writer(recording, {});
  std::ofstream text(lines);
  for (int i = 0; i < n; ++i) {
    atlasmind::site::RecordedSample s;
    // Computed from the index rather than summed, so rounding does not build up: at 100 Hz sample
    // 3 gets 30,000,000 ns.
    s.receivedNs = static_cast<std::int64_t>(std::llround(i * 1e9 / hz));
    std::ostringstream line;
    for (int p = 0; p < 10; ++p) {
      s.positions.push_back({p + i * 0.01, p * 0.5});
      line << (p ? " " : "") << s.positions.back().x << ',' << s.positions.back().y;
    }
    text << line.str() << '\n';
    writer.add(std::move(s));
  }
}

// Runs the tool and returns the arrivals it caused.
std::vector<Clock::time_point> arrivalsOf(const std::vector<std::string>& args)
{
  // Must come before the tool starts, or the arrivals of the previous run would be counted again.
  arrivals.clear();
  std::vector<std::string> argv{ATLASMIND_TOOL, "-n", site().naming.hostPort(), "-ORBendPoint", "giop:tcp:127.0.0.1:"};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ChildProcess tool(argv, site().dir.path());
  tool.wait(std::chrono::minutes(5));
  return arrivals.take();
}

// p99 of |arrival spacing - recorded spacing| in ms, from the first arrival.
double timingErrorP99(const std::vector<Clock::time_point>& at, double hz)
{
  std::vector<double> errors;
  // Each offset is taken from the first arrival, not the previous one, so drift adds up: at 100
  // Hz, arrival 3 coming 31.5 ms after the first is 1.5 ms off. A sample missing in the middle
  // shifts the index and makes later ones look 10 ms late.
  for (std::size_t i = 1; i < at.size(); ++i)
    errors.push_back(std::fabs(std::chrono::duration<double>(at[i] - at[0]).count() - i / hz) * 1e3);
  // Fewer than two arrivals give a huge error, so a run that delivered nothing cannot pass for a
  // perfect one.
  return errors.empty() ? 1e9 : bench::percentile(errors, 0.99);
}

double rate(const std::vector<Clock::time_point>& at)
{
  if (at.size() < 2) return 0;
  // Arrivals bound one interval fewer than their number: 5000 of them over 2 s give 4999 / 2 =
  // 2499.5 per second.
  return (at.size() - 1) / std::chrono::duration<double>(at.back() - at.front()).count();
}

void TimingAt100Hz(benchmark::State& state)
{
  const int n = bench::quick() ? 30 : 500;
  const std::string rec = site().dir.file("timing.db"), lines = site().dir.file("timing.txt");
  std::remove(rec.c_str());
  makeSamples(n, 100, rec, lines);
  for (auto _ : state) {
    const bench::Paired median = bench::medianOfRounds(bench::quick() ? 1 : 3, [&] {
      const double ours = timingErrorP99(arrivalsOf({"replay", rec, "--to", "Receiver0:persons"}), 100);
      const double base = timingErrorP99(arrivalsOf({"push", "Receiver0", "--from", lines, "--rate", "100"}), 100);
      bench::Paired p{ours, base, ours / base, 1.0, false, "ms"};
      p.limit = 1.0;
      return p;
    });
    // The error is in ms and the benchmark library expects seconds.
    state.SetIterationTime(median.ours / 1e3);
    bench::report(state, median);
  }
}

void HighestRate(benchmark::State& state)
{
  const int n = bench::quick() ? 50 : 5000;
  const std::string rec = site().dir.file("rate.db"), lines = site().dir.file("rate.txt");
  std::remove(rec.c_str());
  makeSamples(n, 100, rec, lines);
  for (auto _ : state) {
    const bench::Paired median = bench::medianOfRounds(bench::quick() ? 1 : 3, [&] {
      const double ours = rate(arrivalsOf({"replay", rec, "--to", "Receiver0:persons", "--rate", "0"}));
      const double base = rate(arrivalsOf({"push", "Receiver0", "--from", lines, "--rate", "0"}));
      return bench::Paired{ours, base, ours / base, 1.0, true, "samples/s"};
    });
    // Reports the time n samples take at the median rate, 2 s for 5000 at 2500 per second. The
    // floor of 1 keeps the division finite when the rate is 0.
    state.SetIterationTime(n / std::max(median.ours, 1.0));
    bench::report(state, median);
  }
}

} // namespace

ATLASMIND_BENCHMARK_ONCE(TimingAt100Hz, "replay/timing error p99 at 100 Hz vs push --rate 100");
ATLASMIND_BENCHMARK_ONCE(HighestRate, "replay/highest rate vs push --rate 0, 10 persons");

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}

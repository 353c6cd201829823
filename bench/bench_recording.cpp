// Recordings: the writer's throughput against SQLite's own insert of the
// same rows in the same batches, and the latency of the ORB thread that
// receives samples while it hands each one to the writer against one that
// only decodes them. The receiving ORB is a process of its own.
#include "support/BenchSupport.h"

#include <RecordingWriter.h>
#include <SqliteDb.h>

#include <client/DataSamples.h>
#include <client/Orb.h>

#include <DataPort.hh>
#include <KoruGlobalPlanning.hh>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using atlasmind::site::Point;
using atlasmind::site::RecordedSample;
using atlasmind::site::RecordingWriter;

// persons is how many positions one sample holds, samples how many samples one run writes, batch
// how many of them baselineSeconds puts in one transaction.
struct Size
{
  int persons;
  int samples;
  int batch;
};

// Larger crowds get fewer samples, which bounds a run: 10 x 20000 is 200,000 positions, 1000 x
// 4000 is 4,000,000 and 100000 x 24 is 2,400,000.
Size sizeFor(int persons)
{
  if (bench::quick()) return {persons, persons >= 100000 ? 4 : 40, 4};
  if (persons <= 10) return {persons, 20000, 256};
  if (persons <= 1000) return {persons, 4000, 64};
  return {persons, 24, 4};
}

// Positions depend only on the index and salt, so every run writes the same data while crowds of
// different salt differ. Person 3 with salt 2 stands at x = 1.11 + 0.002 = 1.112, y = 0.022 -
// 0.0021 = 0.0199.
std::vector<Point> crowd(int persons, int salt)
{
  std::vector<Point> out(static_cast<std::size_t>(persons));
  for (int i = 0; i < persons; ++i) out[i] = {i * 0.37 + salt * 1e-3, salt * 0.011 - i * 0.0007};
  return out;
}

double writerSeconds(const std::string& path, const Size& s, const std::vector<std::vector<Point>>& samples)
{
  atlasmind::site::RecordingWriterOptions options;
  options.batchSeconds = 60; // batches by count only, as the baseline's
  options.batchRecords = static_cast<std::size_t>(s.batch);
  const auto start = bench::Clock::now();
  RecordingWriter writer(path, {});
  for (int i = 0; i < s.samples; ++i) {
    RecordedSample r;
    r.receivedNs = i;
    // The crowds are reused in turn, sample 9 taking crowd 1 of 8. This copy is inside the timed
    // span; the original must stay intact for later samples and for the baseline.
    r.positions = samples[static_cast<std::size_t>(i) % samples.size()];
    writer.add(std::move(r));
  }
  // Closed before the clock is read: left to the destructor, the closing work would come after the
  // return value is computed and go uncounted.
  writer.close();
  return bench::secondsSince(start);
}

// The same rows, their bytes made beforehand, inserted by SQLite alone.
double baselineSeconds(const std::string& path, const Size& s, const std::vector<std::vector<Point>>& samples)
{
  std::vector<std::string> blobs, texts;
  for (const auto& p : samples) {
    blobs.push_back(atlasmind::site::packPositions(p));
    texts.push_back(atlasmind::site::positionsText(p));
  }
  const auto start = bench::Clock::now();
  atlasmind::site::SqliteDb db(path, true);
  // Set outside a transaction, since SQLite cannot switch to WAL within one. With WAL and NORMAL a
  // commit does not wait for a disk sync, so the figure is about inserting.
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  db.exec(std::string("BEGIN;") + atlasmind::site::recordingSchemaSql + "COMMIT;");
  // Prepared once and bound anew for each row. The table must exist by now, and being declared
  // after db the statement is destroyed before it.
  atlasmind::site::SqliteStatement insert(db, "INSERT INTO samples VALUES(?,?,?,?,?,?,?)");
  // The inner bound trims the last batch: 20000 samples in batches of 256 give 78 full
  // transactions, and one starting at 19968 with 32 rows.
  for (int i = 0; i < s.samples; i += s.batch) {
    db.exec("BEGIN");
    for (int k = i; k < std::min(s.samples, i + s.batch); ++k) {
      const std::size_t j = static_cast<std::size_t>(k) % samples.size();
      insert.bind(1, std::int64_t{k + 1}).bind(2, std::int64_t{k}).bind(3, std::int64_t{0}).bind(4, std::int64_t{0});
      insert.bind(5, static_cast<std::int64_t>(samples[j].size()));
      insert.bindBlob(6, blobs[j].data(), blobs[j].size()).bind(7, texts[j]).run();
    }
    db.exec("COMMIT");
  }
  return bench::secondsSince(start);
}

void RecordThroughput(benchmark::State& state)
{
  const Size s = sizeFor(static_cast<int>(state.range(0)));
  std::vector<std::vector<Point>> samples;
  // Made once and shared by both sides in every round, so the two write equal positions.
  for (int i = 0; i < 8; ++i) samples.push_back(crowd(s.persons, i));
  for (auto _ : state) {
    std::vector<bench::Paired> rounds;
    for (int r = 0; r < (bench::quick() ? 1 : 5); ++r) {
      bench::ScratchDir dir("atlasmind-bench-recording");
      // Each goes first in every other round: the one after writes while
      // the kernel still flushes the other's pages.
      double base = 0, ours = 0;
      if (r % 2 == 0) {
        base = baselineSeconds(dir.file("baseline.db"), s, samples);
        ours = writerSeconds(dir.file("ours.db"), s, samples);
      } else {
        ours = writerSeconds(dir.file("ours.db"), s, samples);
        base = baselineSeconds(dir.file("baseline.db"), s, samples);
      }
      // Both are rates, so the ratio is above 1 when the writer is faster: 2000 against 2500
      // samples/s gives 0.8.
      const double oursRate = s.samples / ours, baseRate = s.samples / base;
      rounds.push_back({oursRate, baseRate, oursRate / baseRate, 0.8, true, "samples/s"});
    }
    const bench::Paired median = bench::medianRound(rounds);
    // Turns the median rate back into the seconds of a run: 4000 samples at 2000 per second are 2
    // s.
    state.SetIterationTime(s.samples / median.ours);
    bench::report(state, median);
  }
}

// The receiving side, in a child process of its own: an InPortCdr that
// decodes each sample and, when recording, hands it to a writer as the
// recorder's port does.
class Sink : public virtual POA_OpenRTM::InPortCdr
{
public:
  // A null writer makes a sink that only decodes. The pointer is not owned here; serveSink holds
  // the writer.
  explicit Sink(RecordingWriter* writer) : writer_(writer) {}
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override
  {
    // Done in both modes, so the two sinks differ only by the handover below. The caller waits for
    // put to return, which puts that handover into its measured time.
    const VORN::TimedPersonsGlobalPosition s = atlasmind::client::decodePersons(data, true);
    if (writer_ != nullptr) {
      RecordedSample r;
      r.receivedNs = atlasmind::site::nowNs();
      r.positions.resize(s.data.length());
      for (CORBA::ULong i = 0; i < s.data.length(); ++i) r.positions[i] = {s.data[i].x, s.data[i].y};
      writer_->add(std::move(r));
    }
    return OpenRTM::PORT_OK;
  }

private:
  RecordingWriter* writer_;
};

// `--sink=plain` or `--sink=FILE`: serves a Sink, writes its IOR to
// standard output, and ends when standard input does.
int serveSink(const std::string& what)
{
  atlasmind::client::OrbOptions options;
  // Loopback with the port left out: the ORB picks a free one, so two sinks and the parent can run
  // side by side.
  options.endpoint = "giop:tcp:127.0.0.1:";
  atlasmind::client::Orb orb(options);
  std::unique_ptr<RecordingWriter> writer;
  if (what != "plain") writer = std::make_unique<RecordingWriter>(what, std::map<std::string, std::string>{});
  Sink* sink = new Sink(writer.get());
  PortableServer::ObjectId_var id = orb.poa()->activate_object(sink);
  CORBA::Object_var ref = orb.poa()->id_to_reference(id.in());
  CORBA::String_var ior = orb.orb()->object_to_string(ref.in());
  // The flush matters: standard output is a file here, and the parent polls it for this line while
  // this process goes on running.
  std::cout << ior.in() << std::endl;
  std::string line;
  // Holds the main thread while ORB threads serve the puts; the lines themselves are ignored.
  while (std::getline(std::cin, line)) {}
  if (writer) writer->close();
  return 0;
}

std::string selfPath()
{
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the length comes from n. On failure the path is empty
  // and the exec in SinkProcess fails.
  return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// A sink process and a reference to it, stopped when destroyed.
struct SinkProcess
{
  // The child executes this program afresh because only the forking thread survives a fork, which
  // would leave the parent's ORB without its threads.
  explicit SinkProcess(const std::string& what, atlasmind::client::Orb& orb, const std::string& dir)
  {
    int in[2];
    if (::pipe(in) != 0) throw std::runtime_error("pipe");
    // The process id and the counter keep the sinks' files apart within one directory.
    const std::string out = dir + "/ior-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::close(in[1]);
      if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(1);
      const std::string arg = "--sink=" + what;
      ::execl(selfPath().c_str(), "bench_recording", arg.c_str(), static_cast<char*>(nullptr));
      std::_Exit(1);
    }
    ::close(in[0]);
    stdinFd = in[1];
    std::string ior;
    // Waits at most 2000 x 5 ms, about 10 s, for the child to write its reference.
    for (int i = 0; i < 2000 && ior.rfind("IOR:", 0) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::ifstream file(out);
      std::getline(file, ior);
    }
    CORBA::Object_var obj = orb.orb()->string_to_object(ior.c_str());
    port = OpenRTM::InPortCdr::_narrow(obj.in());
  }
  // Closing the pipe is the stop signal; the wait then lasts until the sink has closed its writer
  // and exited.
  ~SinkProcess()
  {
    ::close(stdinFd);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  static inline int made = 0;
  pid_t pid = -1;
  int stdinFd = -1;
  OpenRTM::InPortCdr_var port;
};

// Seconds of each of `n` puts, paced at `hz`.
std::vector<double> putTimes(OpenRTM::InPortCdr_ptr port, const OpenRTM::CdrData& data, int n, double hz)
{
  std::vector<double> times;
  auto due = bench::Clock::now();
  for (int i = 0; i < n; ++i) {
    std::this_thread::sleep_until(due);
    // Counted from the previous due time, so a slow put does not shift the schedule. At 200 Hz the
    // step is 5 ms: after a put of 12 ms the next two start at once.
    due += std::chrono::duration_cast<bench::Clock::duration>(std::chrono::duration<double>(1.0 / hz));
    times.push_back(bench::timeOnce([&] { port->put(data); }));
  }
  return times;
}

void ReceiveLatency(benchmark::State& state)
{
  atlasmind::client::OrbOptions options;
  options.endpoint = "giop:tcp:127.0.0.1:";
  atlasmind::client::Orb orb(options);
  VORN::TimedPersonsGlobalPosition sample;
  sample.data.length(static_cast<CORBA::ULong>(state.range(0)));
  for (CORBA::ULong i = 0; i < sample.data.length(); ++i) sample.data[i] = {i * 0.5, i * 0.25};
  // Encoded once, outside the timing. The flag must match the one Sink::put passes to
  // decodePersons.
  const OpenRTM::CdrData data = atlasmind::client::encodePersons(sample, true);
  // At 200 Hz, 1000 puts take about 5 s per sink, and the 99th percentile then rests on the
  // slowest ten or so.
  const int n = bench::quick() ? 50 : 1000;
  for (auto _ : state) {
    bench::ScratchDir dir("atlasmind-bench-latency");
    SinkProcess plain("plain", orb, dir.path());
    // Must stay declared after plain. This child inherits the write end of plain's input pipe, so
    // plain sees the end of its input only once this one has exited; stopping plain first would
    // wait forever.
    SinkProcess recording(dir.file("r.db"), orb, dir.path());
    std::vector<bench::Paired> rounds;
    for (int r = 0; r < (bench::quick() ? 1 : 5); ++r) {
      const double base = bench::percentile(putTimes(plain.port.in(), data, n, 200), 0.99) * 1e3;
      const double ours = bench::percentile(putTimes(recording.port.in(), data, n, 200), 0.99) * 1e3;
      rounds.push_back({ours, base, ours / base, 1.2, false, "ms"});
    }
    const bench::Paired median = bench::medianRound(rounds);
    state.SetIterationTime(median.ours / 1e3);
    bench::report(state, median);
  }
}

} // namespace

// One iteration each, since the function runs its own rounds. The three arguments fall one into
// each branch of sizeFor.
BENCHMARK(RecordThroughput)
  ->Name("record/samples per second vs SQLite insert, persons per sample")
  ->Arg(10)
  ->Arg(1000)
  ->Arg(100000)
  ->Iterations(1)
  ->UseManualTime()
  ->Unit(benchmark::kMillisecond);

BENCHMARK(ReceiveLatency)
  ->Name("record/ORB thread put p99 while recording vs not, persons per sample")
  ->Arg(1000)
  ->Iterations(1)
  ->UseManualTime()
  ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  // Checked before the benchmarks start, so a child started by SinkProcess serves and never
  // measures. The prefix has 7 characters: "--sink=plain" yields "plain".
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--sink=", 0) == 0) return serveSink(std::string(argv[i]).substr(7));
  return bench::run(argc, argv);
}

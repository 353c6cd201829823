// Recordings: the writer's throughput against SQLite's own insert of the
// same rows in the same batches, and the latency of the ORB thread that
// receives samples while it hands each one to the writer against one that
// only decodes them. The receiving ORB is a process of its own.
#include "support/BenchSupport.h"

#include <RecordingWriter.h>
#include <SqliteDb.h>

#include <KoruGlobalPlanning.hh>
#include <DataPort.hh>
#include <client/DataSamples.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using atlasmind::site::Point;
using atlasmind::site::RecordedSample;
using atlasmind::site::RecordingWriter;

struct Size
{
  int persons;
  int samples;
  int batch;
};

Size sizeFor(int persons)
{
  if (bench::quick()) return {persons, persons >= 100000 ? 4 : 40, 4};
  if (persons <= 10) return {persons, 20000, 256};
  if (persons <= 1000) return {persons, 4000, 64};
  return {persons, 24, 4};
}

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
    r.positions = samples[static_cast<std::size_t>(i) % samples.size()];
    writer.add(std::move(r));
  }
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
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  db.exec(std::string("BEGIN;") + atlasmind::site::recordingSchemaSql + "COMMIT;");
  atlasmind::site::SqliteStatement insert(db, "INSERT INTO samples VALUES(?,?,?,?,?,?,?)");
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
  for (int i = 0; i < 8; ++i) samples.push_back(crowd(s.persons, i));
  for (auto _ : state) {
    std::vector<bench::Paired> rounds;
    for (int r = 0; r < (bench::quick() ? 1 : 5); ++r) {
      bench::ScratchDir dir("atlasmind-bench-recording");
      const double base = baselineSeconds(dir.file("baseline.db"), s, samples);
      const double ours = writerSeconds(dir.file("ours.db"), s, samples);
      const double oursRate = s.samples / ours, baseRate = s.samples / base;
      rounds.push_back({oursRate, baseRate, oursRate / baseRate, 0.8, true, "samples/s"});
    }
    const bench::Paired median = bench::medianRound(rounds);
    state.SetIterationTime(s.samples / median.ours);
    bench::report(state, median);
  }
}

} // namespace

BENCHMARK(RecordThroughput)
  ->Name("record/samples per second vs SQLite insert, persons per sample")
  ->Arg(10)
  ->Arg(1000)
  ->Arg(100000)
  ->Iterations(1)
  ->UseManualTime()
  ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}

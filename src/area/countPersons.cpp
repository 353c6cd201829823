#include "countPersons.h"

#include <usableCores.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace atlasmind {
namespace {

// Persons per thread below which starting a thread costs more than it saves.
constexpr CORBA::ULong kPersonsPerWorker = 4096;

// Bands of the index's grid per worker: enough that the polygons one band's
// persons test stay in the cache.
constexpr std::size_t kBandsPerWorker = 256;
constexpr std::size_t kPiecesPerWorker = 8;

// Runs job(w) for w in [0, workers), one thread each where one can be had,
// on this thread otherwise; returns when all are done.
template <class Job>
void inParallel(std::size_t workers, const Job& job)
{
  std::vector<std::thread> crew;
  std::size_t started = 1;
  try {
    for (; started < workers; ++started) crew.emplace_back(job, started);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: this one does the rest.
  }
  job(0);
  for (std::size_t w = started; w < workers; ++w) job(w);
  for (std::thread& t : crew) t.join();
}

// hits[i] is the position in the list of person i's area, or the list's
// size for none. The persons are visited band by band of the index's grid
// (a counting sort of their positions in the sample), each worker taking an
// equal run of that order: a sample lists its persons in any order, and
// visited so, nearly every polygon tested is a cache miss.
void findAreasByBands(const RTC::Point2D* persons, CORBA::ULong n, const SubAreaList& subAreas, std::size_t workers,
                      std::uint32_t* hits)
{
  const std::size_t bands = kBandsPerWorker * workers;
  const std::size_t share = (n + workers - 1) / workers;
  auto shareOf = [&](std::size_t w) {
    return std::make_pair(std::min<std::size_t>(n, w * share), std::min<std::size_t>(n, (w + 1) * share));
  };
  std::vector<std::uint32_t> band(n), order(n);
  std::vector<std::uint32_t> at(workers * bands, 0); // per worker and band: a count, then where its persons go
  inParallel(workers, [&](std::size_t w) {
    const auto [from, to] = shareOf(w);
    std::uint32_t* counts = at.data() + w * bands;
    for (std::size_t i = from; i < to; ++i) {
      band[i] = static_cast<std::uint32_t>(subAreas.bandOf(persons[i].x, persons[i].y, bands));
      ++counts[band[i]];
    }
  });
  std::uint32_t placed = 0;
  for (std::size_t b = 0; b < bands; ++b)
    for (std::size_t w = 0; w < workers; ++w) placed += std::exchange(at[w * bands + b], placed);
  inParallel(workers, [&](std::size_t w) {
    const auto [from, to] = shareOf(w);
    std::uint32_t* next = at.data() + w * bands;
    for (std::size_t i = from; i < to; ++i) order[next[band[i]]++] = static_cast<std::uint32_t>(i);
  });
  // The lookups in pieces of that order, each thread taking the next piece
  // left, so that a thread the machine leaves waiting holds up only its piece.
  const std::size_t pieces = workers * kPiecesPerWorker, piece = (n + pieces - 1) / pieces;
  std::atomic<std::size_t> next{0};
  inParallel(workers, [&](std::size_t) {
    for (std::size_t p = next++; p < pieces; p = next++) {
      for (std::size_t k = p * piece; k < std::min<std::size_t>(n, (p + 1) * piece); ++k) {
        const std::uint32_t i = order[k];
        hits[i] = static_cast<std::uint32_t>(subAreas.firstContaining(persons[i].x, persons[i].y));
      }
    }
  });
}

} // namespace

void countPersons(const VORN::TimedPersonsGlobalPosition& persons, SubAreaList& subAreas)
{
  for (SubArea& area : subAreas) area.personCount = 0;
  const CORBA::ULong n = persons.data.length();
  const std::size_t workers = std::min<std::size_t>(usableCores(), n / kPersonsPerWorker);
  if (workers <= 1) {
    for (CORBA::ULong i = 0; i < n; ++i) {
      const std::size_t hit = subAreas.firstContaining(persons.data[i].x, persons.data[i].y);
      if (hit < subAreas.size()) ++subAreas[hit].personCount;
    }
    return;
  }
  // Each person's area is found on its own, in parallel; the counting stays
  // on this thread, so the counts are exactly those of one pass in order.
  std::vector<std::uint32_t> hits(n);
  findAreasByBands(persons.data.get_buffer(), n, subAreas, workers, hits.data());
  for (const std::uint32_t hit : hits)
    if (hit < subAreas.size()) ++subAreas[hit].personCount;
}

} // namespace atlasmind

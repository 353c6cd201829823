// Loading an area-info file: our loader against a bare single-thread
// std::from_chars loop over the same cell tokens already in memory (the
// parse limit of one core) and against plain `>>` extraction of the file;
// and the loader's peak memory against the size of what it stores.
#include "support/BenchSupport.h"
#include "support/SiteFile.h"

#include <AreaMapLoader.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::SiteFile;

// Writes one synthetic area-info file and puts the loader through three measurements on it: peak
// memory in a forked child, speed against a bare parse of text already in memory, and speed
// against stream extraction. The Site object owns the file and creates it when a benchmark first
// asks, so all three share it. Both speed comparisons load the file once untimed, which leaves it
// in the page cache, and then take the median of three timed loads.
std::uint64_t cellCount()
{
  return static_cast<std::uint64_t>(bench::option("cells", bench::quick() ? 20000 : 100000000));
}

// Rows of up to 10,000 cells.
SiteFile writeSite(const std::string& path, std::uint64_t cells)
{
  const std::uint64_t width = cells < 10000 ? cells : 10000;
  // Rounds up, so the last row is always full and the file may hold more cells than asked: 25000
  // becomes 10000 x 3. Zero cells skip the division.
  const std::uint64_t height = width == 0 ? 0 : (cells + width - 1) / width;
  return bench::writeSite(path, width, height);
}

// Counts one byte per cell plus the area structures with their vertexes and links, by length
// rather than by reserved capacity.
std::uint64_t storedBytes(const atlasmind::AreaMapLoader& loader)
{
  std::uint64_t bytes = loader.gridMap().cells.length();
  for (CORBA::ULong i = 0; i < loader.areaInfo().data.length(); ++i) {
    const VORN::AreaInfo& a = loader.areaInfo().data[i];
    bytes +=
      sizeof(VORN::AreaInfo) + a.vertexes.length() * sizeof(RTC::Point2D) + a.links.length() * sizeof(VORN::AreaLink);
  }
  return bytes;
}

std::uint64_t statusKiB(const char* field)
{
  std::ifstream status("/proc/self/status");
  // The field name must include its colon. stoull skips the blanks before the number and stops at
  // the unit, so "VmRSS:   1234 kB" gives 1234. A missing field gives 0.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
  return 0;
}

// Peak resident memory the load adds, measured in a child process whose peak
// is reset first, and the size of what the loader stores; both in bytes.
std::pair<double, double> peakOfLoad(const std::string& path)
{
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // The child does a single load and exits, so its peak belongs to that load alone.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    {
      // The temporary stream is destroyed at the end of this statement, which flushes the write
      // before the next reading is taken.
      std::ofstream("/proc/self/clear_refs") << "5";
    } // resets the peak (VmHWM)
    // Pages inherited from the parent count as resident too, so they are subtracted from the peak
    // below.
    const std::uint64_t before = statusKiB("VmRSS:");
    double figures[2] = {0, 0};
    {
      bench::QuietStderr quiet;
      atlasmind::AreaMapLoader loader;
      loader.load(path);
      // Taken while the loader is still alive. The status file counts in KiB: a peak of 170000
      // over 50000 gives 120000 * 1024 = 122880000 bytes.
      figures[0] = static_cast<double>(statusKiB("VmHWM:") - before) * 1024.0;
      figures[1] = static_cast<double>(storedBytes(loader));
    }
    // _exit skips the destructors of static objects. A normal exit would run Site's in the child,
    // on the scratch directory the parent still uses.
    if (::write(fds[1], figures, sizeof figures) != sizeof figures) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  double figures[2] = {0, 0};
  // The parent has closed its own write end, so a child that dies early makes this read return 0
  // instead of blocking.
  const bool got = ::read(fds[0], figures, sizeof figures) == sizeof figures;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Thrown only after waitpid, so a failed child is still reaped.
  if (!got) throw std::runtime_error("the measuring child failed");
  return {figures[0], figures[1]};
}

class Site
{
public:
  static Site& get()
  {
    static Site site;
    return site;
  }
  const SiteFile& file() const { return file_; }

private:
  Site() : file_(writeSite(dir_.file("site.dat"), cellCount())) {}
  // Must stay declared before file_, whose initialiser asks it for the path.
  bench::ScratchDir dir_;
  SiteFile file_;
};

double loadSeconds(const std::string& path, std::vector<CORBA::Octet>* cells = nullptr)
{
  bench::QuietStderr quiet;
  // The time covers constructing the loader and loading, but neither the copy of the cells below
  // nor the loader's destruction.
  const bench::Clock::time_point start = bench::Clock::now();
  atlasmind::AreaMapLoader loader;
  loader.load(path);
  const double seconds = bench::secondsSince(start);
  if (cells)
    cells->assign(loader.gridMap().cells.get_buffer(),
                  loader.gridMap().cells.get_buffer() + loader.gridMap().cells.length());
  return seconds;
}

void LoadAgainstBareFromChars(benchmark::State& state)
{
  const SiteFile& site = Site::get().file();
  for (auto _ : state) {
    std::vector<CORBA::Octet> ours;
    loadSeconds(site.path, &ours); // warms the page cache and checks the result
    // Read outside the timing, so the bare loop pays for parsing alone while the loader's time
    // includes reading the file.
    const std::string text = bench::readWhole(site.path);
    std::vector<double> bare, loader;
    for (int round = 0; round < 3; ++round) {
      std::vector<CORBA::Octet> reference;
      bare.push_back(bench::timeOnce([&] { reference = bench::bareFromChars(text, site.cells); }));
      // Checking the first round is enough, as every round parses the same text.
      if (round == 0 && reference != ours) state.SkipWithError("the loader's cells differ from the bare loop's");
      loader.push_back(loadSeconds(site.path));
    }
    const double oursS = bench::median(loader), bareS = bench::median(bare);
    state.SetIterationTime(oursS);
    // 100 million cells in 0.5 s are 200 Mcells/s. The ratio is above 1 when the loader beats the
    // bare loop.
    bench::report(state, {site.cells / oursS / 1e6, site.cells / bareS / 1e6, bareS / oursS, 1.0, true, "Mcells/s"});
  }
}

void LoadAgainstStreamExtraction(benchmark::State& state)
{
  const SiteFile& site = Site::get().file();
  for (auto _ : state) {
    loadSeconds(site.path);
    std::vector<CORBA::Octet> reference;
    const double streamS = bench::timeOnce([&] { reference = bench::streamExtraction(site.path); });
    std::vector<double> loader;
    for (int round = 0; round < 3; ++round) loader.push_back(loadSeconds(site.path));
    const double oursS = bench::median(loader);
    state.SetIterationTime(oursS);
    bench::report(state,
                  {site.cells / oursS / 1e6, site.cells / streamS / 1e6, streamS / oursS, 13.0, true, "Mcells/s"});
  }
}

void LoadPeakMemory(benchmark::State& state)
{
  const SiteFile& site = Site::get().file();
  for (auto _ : state) {
    const std::pair<double, double> peak = peakOfLoad(site.path);
    // Memory is the result here, so the iteration time is just a constant.
    state.SetIterationTime(1.0);
    // The ratio is added peak over stored size: 120 MiB for 100 MiB stored gives 1.2.
    bench::report(state,
                  {peak.first / (1 << 20), peak.second / (1 << 20), peak.first / peak.second, 1.2, false, "MiB"});
  }
}

} // namespace

// Registered first, so it normally runs before the others load the file in this process. Memory
// they freed but the allocator kept would be inherited by the child and could hide part of its
// peak.
ATLASMIND_BENCHMARK_ONCE(LoadPeakMemory, "load/peak memory");
ATLASMIND_BENCHMARK_ONCE(LoadAgainstBareFromChars, "load/vs bare from_chars");
ATLASMIND_BENCHMARK_ONCE(LoadAgainstStreamExtraction, "load/vs >> extraction");

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}

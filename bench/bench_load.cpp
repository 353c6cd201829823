// Loading an area-info file: our loader against a bare single-thread
// std::from_chars loop over the same cell tokens already in memory (the
// parse limit of one core) and against plain `>>` extraction of the file;
// and the loader's peak memory against the size of what it stores.
#include "support/BenchSupport.h"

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

struct SiteFile
{
  std::string path;
  std::uint64_t cells = 0;
  std::uint64_t bytes = 0;
};

std::uint64_t cellCount()
{
  return static_cast<std::uint64_t>(bench::option("cells", bench::quick() ? 20000 : 100000000));
}

// A site of `cells` cells in rows of up to 10,000, values of the kinds an
// occupancy map holds (free, occupied, unknown, fractions), then 100 areas.
SiteFile writeSite(const std::string& path, std::uint64_t cells)
{
  const std::uint64_t width = cells < 10000 ? cells : 10000;
  const std::uint64_t height = width == 0 ? 0 : (cells + width - 1) / width;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  std::fprintf(out, "%llu %llu 0.05 0.05 -250.0 -250.0\n%llu\n", static_cast<unsigned long long>(width),
               static_cast<unsigned long long>(height), static_cast<unsigned long long>(cells));
  std::vector<char> buffer;
  buffer.reserve(1 << 23);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t i = 0; i < cells; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const unsigned r = static_cast<unsigned>(state >> 33);
    switch (r % 10) {
    case 0: case 1: case 2: case 3: buffer.push_back('0'); break;
    case 4: case 5: buffer.push_back('1'); break;
    case 6: buffer.insert(buffer.end(), {'0', '.', '5'}); break;
    case 7: buffer.insert(buffer.end(), {'-', '1'}); break;
    default: {
      const unsigned f = (r / 10) % 100;
      buffer.insert(buffer.end(), {'0', '.', static_cast<char>('0' + f / 10), static_cast<char>('0' + f % 10)});
    }
    }
    buffer.push_back((i + 1) % width == 0 ? '\n' : ' ');
    if (buffer.size() > (1u << 23) - 64) {
      std::fwrite(buffer.data(), 1, buffer.size(), out);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), out);
  std::fprintf(out, "100\n");
  for (int a = 0; a < 100; ++a) {
    const double x = (a % 10) * 40.0 - 200.0, y = (a / 10) * 40.0 - 200.0;
    std::fprintf(out, "%d 0 8", a);
    const double corners[8][2] = {{0, 10}, {10, 0}, {30, 0}, {40, 10}, {40, 30}, {30, 40}, {10, 40}, {0, 30}};
    for (const auto& c : corners) std::fprintf(out, " %.3f %.3f", x + c[0], y + c[1]);
    std::fprintf(out, " 2 %d %.3f %.3f %.3f %.3f %d %.3f %.3f %.3f %.3f\n", a + 1, x + 40, y + 10, x + 40, y + 30,
                 a + 10, x + 10, y + 40, x + 30, y + 40);
  }
  const long size = std::ftell(out);
  std::fclose(out);
  return SiteFile{path, cells, static_cast<std::uint64_t>(size)};
}

std::string readWhole(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool isSpace(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The single-core parse limit: skip blanks, std::from_chars, convert, store.
std::vector<CORBA::Octet> bareFromChars(const std::string& text, std::uint64_t cells)
{
  const char* p = text.data();
  const char* const end = p + text.size();
  // Header: six numbers and the cell count.
  for (int i = 0; i < 7; ++i) {
    while (p < end && isSpace(*p)) ++p;
    while (p < end && !isSpace(*p)) ++p;
  }
  std::vector<CORBA::Octet> out(cells);
  for (std::uint64_t i = 0; i < cells; ++i) {
    while (p < end && isSpace(*p)) ++p;
    float v = 0.0f;
    const std::from_chars_result r = std::from_chars(p, end, v);
    out[i] = AreaMapLoader::cellByte(v);
    p = r.ptr;
  }
  return out;
}

// Plain formatted extraction of the whole file.
std::vector<CORBA::Octet> streamExtraction(const std::string& path)
{
  std::ifstream in(path);
  in.imbue(std::locale::classic());
  CORBA::ULong width = 0, height = 0;
  double xs = 0, ys = 0, ox = 0, oy = 0;
  CORBA::Long count = 0;
  in >> width >> height >> xs >> ys >> ox >> oy >> count;
  std::vector<CORBA::Octet> out(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (auto& cell : out) {
    float v = 0.0f;
    in >> v;
    cell = AreaMapLoader::cellByte(v);
  }
  CORBA::Long areas = 0;
  in >> areas;
  for (CORBA::Long a = 0; a < areas && in; ++a) {
    CORBA::Long id = 0, population = 0, vertices = 0, links = 0;
    in >> id >> population >> vertices;
    for (CORBA::Long v = 0; v < vertices && in; ++v) in >> xs >> ys;
    in >> links;
    for (CORBA::Long l = 0; l < links && in; ++l) in >> id >> xs >> ys >> ox >> oy;
  }
  return out;
}

std::uint64_t storedBytes(const AreaMapLoader& loader)
{
  std::uint64_t bytes = loader.gridMap.cells.length();
  for (CORBA::ULong i = 0; i < loader.areaInfo.data.length(); ++i) {
    const VORN::AreaInfo& a = loader.areaInfo.data[i];
    bytes += sizeof(VORN::AreaInfo) + a.vertexes.length() * sizeof(RTC::Point2D) +
             a.links.length() * sizeof(VORN::AreaLink);
  }
  return bytes;
}

std::uint64_t statusKiB(const char* field)
{
  std::ifstream status("/proc/self/status");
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
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    { std::ofstream("/proc/self/clear_refs") << "5"; } // resets the peak (VmHWM)
    const std::uint64_t before = statusKiB("VmRSS:");
    double figures[2] = {0, 0};
    {
      bench::QuietStderr quiet;
      AreaMapLoader loader(path.c_str());
      figures[0] = static_cast<double>(statusKiB("VmHWM:") - before) * 1024.0;
      figures[1] = static_cast<double>(storedBytes(loader));
    }
    if (::write(fds[1], figures, sizeof figures) != sizeof figures) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  double figures[2] = {0, 0};
  const bool got = ::read(fds[0], figures, sizeof figures) == sizeof figures;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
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
  bench::ScratchDir dir_;
  SiteFile file_;
};

double loadSeconds(const std::string& path, std::vector<CORBA::Octet>* cells = nullptr)
{
  bench::QuietStderr quiet;
  const bench::Clock::time_point start = bench::Clock::now();
  AreaMapLoader loader(path.c_str());
  const double seconds = bench::secondsSince(start);
  if (cells) cells->assign(loader.gridMap.cells.get_buffer(), loader.gridMap.cells.get_buffer() + loader.gridMap.cells.length());
  return seconds;
}

void LoadAgainstBareFromChars(benchmark::State& state)
{
  const SiteFile& site = Site::get().file();
  for (auto _ : state) {
    std::vector<CORBA::Octet> ours;
    loadSeconds(site.path, &ours); // warms the page cache and checks the result
    const std::string text = readWhole(site.path);
    std::vector<double> bare, loader;
    for (int round = 0; round < 3; ++round) {
      std::vector<CORBA::Octet> reference;
      bare.push_back(bench::timeOnce([&] { reference = bareFromChars(text, site.cells); }));
      if (round == 0 && reference != ours) state.SkipWithError("the loader's cells differ from the bare loop's");
      loader.push_back(loadSeconds(site.path));
    }
    const double oursS = bench::median(loader), bareS = bench::median(bare);
    state.SetIterationTime(oursS);
    bench::report(state, {site.cells / oursS / 1e6, site.cells / bareS / 1e6, bareS / oursS, 1.0, true, "Mcells/s"});
  }
}

void LoadAgainstStreamExtraction(benchmark::State& state)
{
  const SiteFile& site = Site::get().file();
  for (auto _ : state) {
    loadSeconds(site.path);
    std::vector<CORBA::Octet> reference;
    const double streamS = bench::timeOnce([&] { reference = streamExtraction(site.path); });
    std::vector<double> loader;
    for (int round = 0; round < 3; ++round) loader.push_back(loadSeconds(site.path));
    const double oursS = bench::median(loader);
    state.SetIterationTime(oursS);
    bench::report(state, {site.cells / oursS / 1e6, site.cells / streamS / 1e6, streamS / oursS, 13.0, true, "Mcells/s"});
  }
}

void LoadPeakMemory(benchmark::State& state)
{
  const SiteFile& site = Site::get().file();
  for (auto _ : state) {
    const std::pair<double, double> peak = peakOfLoad(site.path);
    state.SetIterationTime(1.0);
    bench::report(state, {peak.first / (1 << 20), peak.second / (1 << 20), peak.first / peak.second, 1.2, false, "MiB"});
  }
}

} // namespace

BENCHMARK(LoadPeakMemory)->Name("load/peak memory")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAgainstBareFromChars)->Name("load/vs bare from_chars")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoadAgainstStreamExtraction)->Name("load/vs >> extraction")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  return bench::run(argc, argv);
}

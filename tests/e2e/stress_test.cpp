// Many clients read the maps and the area snapshots of the real component
// while its execution thread reloads the site again and again and a tracker
// publishes populations as fast as it can. Every reply must be whole: a map
// reply all of one loaded file, a snapshot all of one file and one publish.
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include <sys/wait.h>

using namespace std::chrono_literals;

namespace {

// Persons stand at the centres of six unit squares along the x axis.
constexpr int kPoints = 6;
double pointX(int i)
{
  return i + 0.5;
}
constexpr double kPointY = 0.5;
// Sample k puts publishedCount(k) persons on every point: consecutive
// samples differ, and none matches a population written in a file.
constexpr long kCountCycle = 5;
long publishedCount(std::uint64_t k)
{
  return 1 + static_cast<long>(k % kCountCycle);
}

struct Link
{
  long id;
  double x1, y1, x2, y2;
};

struct Area
{
  long id;
  std::vector<std::pair<double, double>> vertices;
  std::vector<Link> links;
};

// A site file whose every cell, config field and area tells it apart from
// the other. Cell (c, r) holds base + (c * columnStep + r * rowStep) % modulus.
struct Site
{
  std::string file;
  RTC::OGMapConfig config;
  int base, columnStep, rowStep, modulus;
  long filePopulation; // every area's population in the file
  long pointsPerArea;  // persons points inside each area
  std::vector<Area> areas;

  CORBA::Octet cell(std::int64_t c, std::int64_t r) const
  {
    return static_cast<CORBA::Octet>(base + (c * columnStep + r * rowStep) % modulus);
  }

  // The population of an area in a snapshot of this site: the file's, or
  // one publish's count.
  bool legitimatePopulation(long p) const
  {
    if (p == filePopulation) return true;
    for (long c = 1; c <= kCountCycle; ++c)
      if (p == c * pointsPerArea) return true;
    return false;
  }

  std::string text() const
  {
    std::ostringstream out;
    out << config.width << ' ' << config.height << ' ' << config.xScale << ' ' << config.yScale << ' '
        << config.origin.position.x << ' ' << config.origin.position.y << '\n'
        << config.width * config.height << '\n';
    out.setf(std::ios::fixed);
    out.precision(4);
    for (CORBA::ULong r = 0; r < config.height; ++r) {
      // Half a unit above the byte, so that truncation lands on it.
      for (CORBA::ULong c = 0; c < config.width; ++c) out << (cell(c, r) + 0.5) / 100.0 << ' ';
      out << '\n';
    }
    out.unsetf(std::ios::fixed);
    out.precision(6);
    out << areas.size() << '\n';
    for (const Area& a : areas) {
      out << a.id << ' ' << filePopulation << ' ' << a.vertices.size();
      for (const auto& [x, y] : a.vertices) out << "  " << x << ' ' << y;
      out << "\n  " << a.links.size();
      for (const Link& l : a.links) out << "  " << l.id << ' ' << l.x1 << ' ' << l.y1 << ' ' << l.x2 << ' ' << l.y2;
      out << '\n';
    }
    return out.str();
  }
};

RTC::OGMapConfig mapConfig(CORBA::ULong width, CORBA::ULong height, double xScale, double yScale, double x, double y)
{
  RTC::OGMapConfig c;
  c.width = width;
  c.height = height;
  c.xScale = xScale;
  c.yScale = yScale;
  c.origin.position.x = x;
  c.origin.position.y = y;
  c.origin.heading = 0.0;
  return c;
}

// Six unit squares, one point each, cells 0..49.
Site siteA()
{
  Site s{"site-a.dat", mapConfig(60, 40, 0.25, 0.25, -2.0, -1.0), 0, 1, 7, 50, 7, 1, {}};
  for (int i = 0; i < kPoints; ++i) {
    const double x = i;
    Area a{100 + i, {{x, 0}, {x + 1, 0}, {x + 1, 1}, {x, 1}}, {}};
    if (i > 0) a.links.push_back({99 + i, x, 1, x, 0});
    if (i + 1 < kPoints) a.links.push_back({101 + i, x + 1, 0, x + 1, 1});
    s.areas.push_back(a);
  }
  return s;
}

// Three convex pentagons, two points each, cells 50..98.
Site siteB()
{
  Site s{"site-b.dat", mapConfig(90, 70, 0.2, 0.125, -3.0, -2.5), 50, 3, 1, 49, 11, 2, {}};
  for (int j = 0; j < kPoints / 2; ++j) {
    const double x = 2.0 * j;
    Area a{200 + j, {{x, 0}, {x + 2, 0}, {x + 2, 1}, {x + 1, 1.5}, {x, 1}}, {}};
    if (j + 1 < kPoints / 2) a.links.push_back({201 + j, x + 2, 0, x + 2, 1});
    s.areas.push_back(a);
  }
  return s;
}

bool sameConfig(const RTC::OGMapConfig& a, const RTC::OGMapConfig& b)
{
  return a.width == b.width && a.height == b.height && a.xScale == b.xScale && a.yScale == b.yScale &&
         a.origin.position.x == b.origin.position.x && a.origin.position.y == b.origin.position.y &&
         a.origin.heading == b.origin.heading;
}

// What the clients saw, per kind of reply.
struct Tally
{
  const char* kind;
  std::atomic<long> whole{0};
  std::atomic<long> mixed{0};
  std::atomic<long> failed{0};
  std::atomic<long> bySite[2]{};
  std::atomic<long> fileState{0}; // snapshots still carrying the file's populations
};

class Stress : public ::testing::Test
{
protected:
  static constexpr int kClients = 16;
  static constexpr int kCycles = 30;
  static constexpr auto kDeadline = 9s;

  void SetUp() override
  {
    for (const Site& s : sites_) dir_.write(s.file, s.text());
    comp_ = std::make_unique<e2e::RunningComponent>(dir_.path(), naming_);
    ASSERT_FALSE(CORBA::is_nil(comp_->ec()));
    map_ = ZADU::AbsoluteMapService::_duplicate(comp_->mapService());
    area_ = VORN::AreaInfoService::_duplicate(comp_->areaService());
    ASSERT_FALSE(CORBA::is_nil(map_));
    ASSERT_FALSE(CORBA::is_nil(area_));
    // A hung component fails the calls instead of hanging the test.
    omniORB::setClientCallTimeout(map_, 30000);
    omniORB::setClientCallTimeout(area_, 30000);
  }

  void note(Tally& t, std::atomic<long>& counter, const std::string& what)
  {
    ++counter;
    std::lock_guard<std::mutex> guard(notesLock_);
    if (notes_.size() < 10) notes_.push_back(std::string(t.kind) + ": " + what);
  }

  // The site whose config is exactly `c`, or -1.
  int siteOf(const RTC::OGMapConfig& c) const
  {
    for (int i = 0; i < 2; ++i)
      if (sameConfig(c, sites_[i].config)) return i;
    return -1;
  }

  void checkConfig(Tally& t)
  {
    const RTC::OGMapConfig c = map_->getAbsoluteOGMapConfig();
    const int site = siteOf(c);
    if (site < 0) return note(t, t.mixed, "config of neither site, width " + std::to_string(c.width));
    ++t.bySite[site];
    ++t.whole;
  }

  // A window reply: its header names one site (the requested corner as
  // origin), and every cell is that site's cell at that place, or the marker.
  template <class Reply, class Expected>
  void checkWindow(Tally& t, const Reply& reply, double x, double y, CORBA::ULong width, CORBA::ULong height,
                   Expected expected)
  {
    RTC::OGMapConfig header = reply.mapconfig;
    if (header.origin.position.x != x || header.origin.position.y != y || reply.tm.sec != 0 || reply.tm.nsec != 0)
      return note(t, t.mixed, "header does not carry the requested corner and a zero time stamp");
    int site = -1;
    for (int i = 0; i < 2 && site < 0; ++i) {
      header.origin.position = sites_[i].config.origin.position;
      if (sameConfig(header, sites_[i].config)) site = i;
    }
    if (site < 0) return note(t, t.mixed, "header of neither site");
    if (reply.cells.length() != width * height)
      return note(t, t.mixed, "cell count " + std::to_string(reply.cells.length()));
    const Site& s = sites_[site];
    // Window column k lies on stored column trunc((x - origin) / scale) + k.
    const std::int64_t column = static_cast<std::int32_t>((x - s.config.origin.position.x) / s.config.xScale);
    const std::int64_t row = static_cast<std::int32_t>((y - s.config.origin.position.y) / s.config.yScale);
    for (CORBA::ULong j = 0; j < height; ++j)
      for (CORBA::ULong k = 0; k < width; ++k) {
        const std::int64_t c = column + k, r = row + j;
        const bool on = c >= 0 && r >= 0 && c < std::int64_t{s.config.width} && r < std::int64_t{s.config.height};
        if (reply.cells[k + j * width] != expected(on, on ? s.cell(c, r) : 0)) {
          std::ostringstream what;
          what << s.file << " header, window cell " << k << "," << j << " at " << x << "," << y << " is "
               << +reply.cells[k + j * width];
          return note(t, t.mixed, what.str());
        }
      }
    ++t.bySite[site];
    ++t.whole;
  }

  // A snapshot: exactly one site's area list, every population equal and
  // either the file's or one publish's count.
  void checkSnapshot(Tally& t)
  {
    VORN::TimedAreaInfo_var info = area_->getAreaInfo();
    if (info->tm.sec != 0 || info->tm.nsec != 0) return note(t, t.mixed, "non-zero time stamp");
    int site = -1;
    for (int i = 0; i < 2 && site < 0; ++i)
      if (info->data.length() == sites_[i].areas.size()) site = i;
    if (site < 0) return note(t, t.mixed, std::to_string(info->data.length()) + " areas");
    const Site& s = sites_[site];
    for (CORBA::ULong i = 0; i < info->data.length(); ++i) {
      const VORN::AreaInfo& got = info->data[i];
      const Area& want = s.areas[i];
      bool same = got.id == want.id && got.vertexes.length() == want.vertices.size() &&
                  got.links.length() == want.links.size() && got.population == info->data[0].population;
      for (CORBA::ULong v = 0; same && v < got.vertexes.length(); ++v)
        same = got.vertexes[v].x == want.vertices[v].first && got.vertexes[v].y == want.vertices[v].second;
      for (CORBA::ULong l = 0; same && l < got.links.length(); ++l) {
        const VORN::AreaLink& link = got.links[l];
        const Link& w = want.links[l];
        same = link.id == w.id && link.boder.p1.x == w.x1 && link.boder.p1.y == w.y1 && link.boder.p2.x == w.x2 &&
               link.boder.p2.y == w.y2;
      }
      if (!same)
        return note(t, t.mixed,
                    s.file + " area list, area " + std::to_string(i) + " (id " + std::to_string(got.id) +
                      ") differs or has population " + std::to_string(got.population) + " where area 0 has " +
                      std::to_string(info->data[0].population));
    }
    const long population = info->data[0].population;
    if (!s.legitimatePopulation(population))
      return note(t, t.mixed, s.file + " areas with population " + std::to_string(population));
    if (population == s.filePopulation) ++t.fileState;
    ++t.bySite[site];
    ++t.whole;
  }

  void client(int index)
  {
    std::mt19937 random(static_cast<std::uint32_t>(index));
    static const CORBA::ULong widths[] = {1, 7, 24, 61, 100};
    static const CORBA::ULong heights[] = {1, 5, 16, 43, 80};
    Tally& t = tallies_[index % 4];
    while (!stop_) {
      try {
        // Corners from left of and below both maps to beyond them.
        const double x = -4.0 + 0.35 * static_cast<double>(random() % 51);
        const double y = -3.5 + 0.3 * static_cast<double>(random() % 41);
        const CORBA::ULong w = widths[random() % 5], h = heights[random() % 5];
        switch (index % 4) {
        case 0: checkConfig(t); break;
        case 1: {
          ZADU::TimedAbsoluteOGMapData_var bytes = map_->getAbsoluteOGMap(x, y, w, h);
          checkWindow(t, bytes.in(), x, y, w, h, [](bool on, CORBA::Octet b) { return on ? b : CORBA::Octet(255); });
          break;
        }
        case 2: {
          ZADU::TimedFloatAbsoluteOGMapData_var floats = map_->getFloatAbsoluteOGMap(x, y, w, h);
          checkWindow(t, floats.in(), x, y, w, h, [](bool on, CORBA::Octet b) {
            return on ? static_cast<CORBA::Float>(static_cast<double>(b) * 0.01) : CORBA::Float(-1.0f);
          });
          break;
        }
        default: checkSnapshot(t); break;
        }
      } catch (const CORBA::Exception& e) {
        note(t, t.failed, std::string("threw ") + e._name());
      } catch (const std::exception& e) {
        note(t, t.failed, std::string("threw ") + e.what());
      }
    }
  }

  // Sample k: publishedCount(k) persons on every point.
  void producer(peer::PersonsWriter& writer)
  {
    for (std::uint64_t k = 0; !stop_; ++k) {
      VORN::TimedPersonsGlobalPosition sample;
      const long n = publishedCount(k);
      sample.tm.sec = static_cast<CORBA::ULong>(k);
      sample.tm.nsec = 0;
      sample.data.length(static_cast<CORBA::ULong>(kPoints * n));
      for (CORBA::ULong i = 0; i < sample.data.length(); ++i) {
        sample.data[i].x = pointX(static_cast<int>(i % kPoints));
        sample.data[i].y = kPointY;
      }
      try {
        const OpenRTM::PortStatus status = writer.write(sample);
        if (status == OpenRTM::PORT_OK)
          ++written_;
        else
          note(producerTally_, producerTally_.failed, "write returned status " + std::to_string(status));
      } catch (const CORBA::Exception& e) {
        note(producerTally_, producerTally_.failed, std::string("write threw ") + e._name());
      }
    }
  }

  // Waits until the map service serves `site`'s config.
  bool serves(int site)
  {
    return testsupport::eventually([&] { return siteOf(map_->getAbsoluteOGMapConfig()) == site; });
  }

  const Site sites_[2] = {siteA(), siteB()};
  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  std::unique_ptr<e2e::RunningComponent> comp_;
  ZADU::AbsoluteMapService_var map_;
  VORN::AreaInfoService_var area_;
  Tally tallies_[4] = {{"config"}, {"byte map"}, {"float map"}, {"area info"}};
  Tally producerTally_{"producer"};
  std::atomic<bool> stop_{false};
  std::atomic<long> written_{0};
  std::mutex notesLock_;
  std::vector<std::string> notes_;
};

TEST_F(Stress, RepliesStayWholeWhileTheSiteReloadsAndPopulationsPublish)
{
  comp_->setFilename(sites_[0].file);
  comp_->activate();
  ASSERT_TRUE(serves(0));

  RTC::PortService_var in = comp_->port("persons");
  peer::PersonsWriter writer;
  ASSERT_EQ(writer.connect(in, "", /*theirsFirst=*/false), RTC::RTC_OK);

  // Stops and joins the producer and the clients on every way out.
  struct Threads
  {
    std::atomic<bool>& stop;
    std::vector<std::thread> all;
    ~Threads() { join(); }
    void join()
    {
      stop = true;
      for (std::thread& t : all)
        if (t.joinable()) t.join();
    }
  } threads{stop_, {}};
  threads.all.emplace_back([&] { producer(writer); });
  for (int i = 0; i < kClients; ++i) threads.all.emplace_back([this, i] { client(i); });

  // The execution thread reloads: A, B, A, ... each read at activation.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  int cycles = 0;
  while (cycles < kCycles && std::chrono::steady_clock::now() < deadline) {
    const int next = (cycles + 1) % 2;
    comp_->setFilename(sites_[next].file);
    comp_->deactivate();
    ASSERT_FALSE(HasFatalFailure());
    // Inactive for a moment: the last load is served meanwhile.
    std::this_thread::sleep_for(10ms);
    comp_->activate();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(serves(next)) << "cycle " << cycles;
    std::this_thread::sleep_for(20ms);
    ++cycles;
  }
  threads.join();

  EXPECT_EQ(writer.disconnect(), RTC::RTC_OK);
  const int status = comp_->stop(SIGTERM, 30s);

  std::ostringstream summary;
  summary << "reload cycles " << cycles << ", samples written " << written_;
  for (const Tally& t : tallies_)
    summary << "; " << t.kind << ": " << t.whole << " whole (" << t.bySite[0] << " A, " << t.bySite[1] << " B), "
            << t.mixed << " mixed, " << t.failed << " failed";
  summary << "; snapshots with the file's populations " << tallies_[3].fileState;
  std::cout << summary.str() << std::endl;
  RecordProperty("summary", summary.str());
  for (const Tally& t : tallies_) RecordProperty(std::string(t.kind) + " whole", static_cast<int>(t.whole));

  EXPECT_GE(cycles, 4) << "too few reloads before the deadline";
  EXPECT_GT(written_, 0);
  EXPECT_EQ(producerTally_.failed, 0);
  for (const Tally& t : tallies_) {
    EXPECT_EQ(t.mixed, 0) << t.kind;
    EXPECT_EQ(t.failed, 0) << t.kind;
    // Each kind saw both sites, so its replies straddled reloads.
    EXPECT_GT(t.bySite[0], 0) << t.kind;
    EXPECT_GT(t.bySite[1], 0) << t.kind;
  }
  if (!notes_.empty()) {
    std::string notes = "first faults seen:";
    for (const std::string& n : notes_) notes += "\n  " + n;
    ADD_FAILURE() << notes;
  }

  // The component process ends cleanly, with nothing reported by a
  // sanitizer it may be built with.
  e2e::expectCleanExit(status, comp_->process());
}

} // namespace

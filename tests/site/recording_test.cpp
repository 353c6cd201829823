// The recording file: what goes in comes out bit for bit, a file that is no
// recording (or a newer one) is refused with its reason, and a full disk
// ends the writing with what was committed before still readable.
#include "RecordingReader.h"
#include "RecordingWriter.h"
#include "SiteError.h"

#include "Process.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

using atlasmind::site::Error;
using atlasmind::site::Point;
using atlasmind::site::RecordedEvent;
using atlasmind::site::RecordedPopulations;
using atlasmind::site::RecordedSample;
using atlasmind::site::RecordedSite;
using atlasmind::site::RecordingReader;
using atlasmind::site::RecordingWriter;

namespace {

// Equality on doubles cannot prove a bit-for-bit copy: a NaN never equals itself, and -0.0 equals
// 0.0. Comparing the raw bits tells these apart, and memcpy reads them without breaking the
// aliasing rules.
std::uint64_t bits(double d)
{
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The inverse of bits(), used to build a NaN with a chosen payload.
double fromBits(std::uint64_t b)
{
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// Splits the arrival time into whole seconds and the remaining nanoseconds: 1200000000 becomes
// tmSec 1 and tmNsec 200000000. The id is not set here.
RecordedSample sample(std::int64_t at, std::vector<Point> positions)
{
  RecordedSample s;
  s.receivedNs = at;
  s.tmSec = static_cast<std::uint32_t>(at / 1000000000);
  s.tmNsec = static_cast<std::uint32_t>(at % 1000000000);
  s.positions = std::move(positions);
  return s;
}

// Returns the message of the Error that f throws. Any other exception passes through and fails the
// test, and the fixed text for no error makes a later search for the expected message fail
// readably.
std::string what(const std::function<void()>& f)
{
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Opens the file with SQLite, which creates it if it is absent, and runs the statements. An ASSERT
// that fails here ends this helper only.
void sql(const std::string& path, const std::string& statements)
{
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(Recording, EverythingWrittenReadsBackBitForBit)
{
  testsupport::TempDir dir;
  const std::string path = dir.file("r.db");
  // Values that a text form or a plain comparison could lose: a NaN with payload 0x123, negative
  // zero, infinity, the smallest denormal, the largest negative magnitude, and 0.1, which has no
  // exact binary form.
  const std::vector<Point> odd{{fromBits(0x7ff8000000000123ull), -0.0},
                               {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()},
                               {-std::numeric_limits<double>::max(), 0.1}};
  {
    RecordingWriter writer(path, {{"component", "Atlasmind0"}});
    RecordedSite site{0, 5, "host/Atlasmind0.rtc", "4x3 cells", "1 1 1 1 0 0\n1\n0\n0\n"};
    // The site goes in first because the populations below refer to it by the id returned here.
    const std::int64_t siteId = writer.add(site);
    writer.add(sample(1000000000, odd));
    // A sample without persons is still a sample: it must come back with an empty list, not
    // disappear.
    writer.add(sample(1200000000, {}));
    writer.add(RecordedPopulations{0, 1300000000, siteId, {7, 9}, {2, 0}});
    writer.add(RecordedEvent{1400000000, "load", "loaded"});
    writer.close();
    // Only samples count here: the site, the populations and the event do not, so five additions
    // give 2.
    EXPECT_EQ(writer.committedSamples(), 2);
  }
  RecordingReader reader(path);
  EXPECT_EQ(reader.version(), 1);
  EXPECT_EQ(reader.about().at("component"), "Atlasmind0");
  std::vector<RecordedSample> read;
  reader.samples([&](const RecordedSample& s) {
    read.push_back(s);
    return true;
  });
  // An ASSERT, since the lines below index into the vector.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].id, 1);
  EXPECT_EQ(read[0].tmSec, 1u);
  EXPECT_EQ(read[0].tmNsec, 0u);
  ASSERT_EQ(read[0].positions.size(), odd.size());
  for (std::size_t i = 0; i < odd.size(); ++i) {
    EXPECT_EQ(bits(read[0].positions[i].x), bits(odd[i].x)) << i;
    EXPECT_EQ(bits(read[0].positions[i].y), bits(odd[i].y)) << i;
  }
  EXPECT_TRUE(read[1].positions.empty());
  std::vector<RecordedPopulations> changes;
  reader.populations([&](const RecordedPopulations& c) {
    changes.push_back(c);
    return true;
  });
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].areaIds, (std::vector<std::int32_t>{7, 9}));
  EXPECT_EQ(changes[0].populations, (std::vector<std::int32_t>{2, 0}));
  EXPECT_EQ(reader.sites().at(0).areaFile, "1 1 1 1 0 0\n1\n0\n0\n");
  // The time span covers the samples alone: 1200000000 - 1000000000 = 200000000, although the
  // populations and the event came later. The 3 persons are those of the first sample.
  const auto summary = reader.summary();
  EXPECT_EQ(summary.samples, 2);
  EXPECT_EQ(summary.maxPersons, 3);
  EXPECT_EQ(summary.lastNs - summary.firstNs, 200000000);
  EXPECT_EQ(summary.areas, 2);
}

TEST(Recording, SamplesBetweenTwoTimesComeInArrivalOrder)
{
  testsupport::TempDir dir;
  {
    // There is no close() here, so leaving the scope has to be enough for the samples to be
    // readable. Each x carries its index, which lets the result show both selection and order.
    RecordingWriter writer(dir.file("r.db"), {});
    for (int i = 0; i < 10; ++i) writer.add(sample(1000 + i, {{double(i), 0}}));
  }
  RecordingReader reader(dir.file("r.db"));
  std::vector<double> xs;
  // Both bounds are inclusive: samples arrive at 1000 to 1009, and 1003 to 1006 selects indexes 3,
  // 4, 5 and 6.
  reader.samples(
    [&](const RecordedSample& s) {
      xs.push_back(s.positions[0].x);
      return true;
    },
    1003, 1006);
  EXPECT_EQ(xs, (std::vector<double>{3, 4, 5, 6}));
}

TEST(Recording, ANewRecordingNeedsANewFileInAWritableDirectory)
{
  testsupport::TempDir dir;
  dir.write("taken.db", "something");
  dir.write("plain", "a file");
  struct Case
  {
    std::string path, expected;
  } cases[] = {
    {dir.file("taken.db"), "the file exists"},
    {dir.file("missing/r.db"), "directory " + dir.file("missing") + ": No such file or directory"},
    {dir.file("plain/r.db"), dir.file("plain") + " is not a directory"},
  };
  for (const Case& c : cases) {
    const std::string message = what([&] { RecordingWriter writer(c.path, {}); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.path << ": " << message;
    // The message must also name the requested file, not just the directory at fault.
    EXPECT_NE(message.find(c.path), std::string::npos) << message;
  }
  // The refusal must leave the existing file's content untouched.
  EXPECT_EQ(testsupport::readFile(dir.file("taken.db")), "something");
}

TEST(Recording, AReadOnlyDirectoryIsNamed)
{
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which may write into any directory";
  testsupport::TempDir dir;
  ::mkdir(dir.file("ro").c_str(), 0555);
  // Mode 0555 allows entering and listing the directory but not creating an entry in it.
  const std::string message = what([&] { RecordingWriter writer(dir.file("ro/r.db"), {}); });
  EXPECT_NE(message.find("is not writable"), std::string::npos) << message;
}

TEST(Recording, AFileThatIsNoRecordingIsRefusedWithItsReason)
{
  testsupport::TempDir dir;
  dir.write("text.db", "id,received_ns\n1,2\n");
  // Each of these files gets one step further than the one before: SQLite but no version table,
  // then a table without a row, then a version of 2, above the highest one readable.
  sql(dir.file("other.db"), "CREATE TABLE t(x);");
  sql(dir.file("empty-version.db"), "CREATE TABLE recording_schema(version INTEGER);");
  sql(dir.file("newer.db"), "CREATE TABLE recording_schema(version INTEGER); INSERT INTO recording_schema VALUES(2);");
  struct Case
  {
    std::string file, expected;
  } cases[] = {
    {"text.db", "is not a recording (not an SQLite file)"},
    {"other.db", "is not a recording (an SQLite file without the recording_schema table)"},
    {"empty-version.db", "is not a recording (its recording_schema table is empty)"},
    {"newer.db", "was written with recording schema version 2; this atlasmind reads versions up to 1"},
    {"absent.db", "cannot read " + dir.file("absent.db") + ": No such file or directory"},
    {"", "it is a directory"},
  };
  for (const Case& c : cases) {
    const std::string message = what([&] { RecordingReader reader(dir.file(c.file)); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.file << ": " << message;
  }
}

// A tmpfs of 2 MiB fills after some batches: the writer stops
// with the cause, and every batch committed before stays readable.
TEST(Recording, AFullDiskEndsTheWritingAndKeepsWhatWasCommitted)
{
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the small tmpfs this test fills needs root";
  testsupport::TempDir dir;
  const std::string mountPoint = dir.file("small");
  ::mkdir(mountPoint.c_str(), 0755);
  // Root may still lack the right to mount, for instance in a container, so a refusal skips the
  // test instead of failing it.
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Declared after dir and so destroyed before it, which detaches the tmpfs first, also when an
  // ASSERT returns early. MNT_DETACH works even if a file there is still open.
  struct Unmount
  {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  const std::string path = mountPoint + "/r.db";
  // 200 points of two doubles are 3200 bytes, so 2 MiB has room for about 655 samples of plain
  // coordinates. The 100000 rounds below are only an upper limit.
  std::vector<Point> crowd(200, Point{1.5, 2.5});
  std::int64_t committed = 0;
  std::string failure;
  {
    atlasmind::site::RecordingWriterOptions options;
    // Batches of 10 ms let several commit before the disk is full; the test needs at least one.
    options.batchSeconds = 0.01;
    RecordingWriter writer(path, {}, options);
    for (int i = 0; i < 100000 && failure.empty(); ++i) {
      writer.add(sample(i, crowd));
      // The pause spreads the samples over many batches, and gives the failure time to show before
      // the next round.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      failure = writer.failure();
    }
    // close() must report the failure even though failure() may already have told it. The count is
    // taken afterwards, when no further commit can change it.
    EXPECT_THROW(writer.close(), Error);
    committed = writer.committedSamples();
    failure = writer.failure();
  }
  EXPECT_NE(failure.find(path), std::string::npos) << failure;
  EXPECT_NE(failure.find("full"), std::string::npos) << failure;
  ASSERT_GT(committed, 0);
  RecordingReader reader(path);
  std::int64_t read = 0;
  reader.samples([&](const RecordedSample& s) {
    EXPECT_EQ(s.positions.size(), crowd.size());
    ++read;
    return true;
  });
  // Equality catches both directions: a committed sample that was lost, and one readable from a
  // batch that never counted as committed.
  EXPECT_EQ(read, committed);
}

} // namespace

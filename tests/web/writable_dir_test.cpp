// The editor's save directory: names that would leave it are refused, and
// nothing is written outside it.
#include "WritableDir.h"

#include "Process.h"
#include <client/Error.h>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using atlasmind::web::RefusedName;
using atlasmind::web::WritableDir;

namespace {

// Tries the save directory with real files, links and a FIFO in temporary directories, first with
// names to refuse and then with names to accept. The helper uses lstat, so a symbolic link counts
// as existing even when its target is missing. The second test covers how the directory's own path
// is resolved.
bool exists(const std::string& path)
{
  struct stat st
  {};
  return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// Each bad name must be refused by write and by read alike; afterwards the places those names
// point to are checked for traces.
TEST(WebWritableDir, NamesThatWouldLeaveTheDirectoryAreRefused)
{
  testsupport::TempDir outside;
  testsupport::TempDir root;
  const std::string dir = root.file("save");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir + "/floor2").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir + "/out").c_str()), 0);
  const std::string victim = outside.write("victim.dat", "keep me\n");
  ASSERT_EQ(::symlink(victim.c_str(), (dir + "/link.dat").c_str()), 0);
  // Opening a FIFO normally waits for a peer, so a refusal that came only after a plain open would
  // hang here.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  const WritableDir save(dir);

  struct Case
  {
    // A std::string, since one name holds a NUL byte that would end a C string early.
    std::string name;
    const char* why; // part of the refusal
  } refused[] = {
    {"", "no file name"},
    {"/etc/passwd", "absolute path"},
    {outside.path() + "/x.dat", "absolute path"},
    {"..", "'..'"},
    {"../x.dat", "'..'"},
    {"floor2/../../x.dat", "'..'"},
    {"./x.dat", "'.'"},
    {"floor2//x.dat", "empty part"},
    {"floor2/", "empty part"},
    {"out/x.dat", "symbolic link"},
    {"out/victim.dat", "symbolic link"},
    {"link.dat", "symbolic link"},
    {"no-such-dir/x.dat", "not a directory"},
    {"floor2", "not a regular file"},
    {"fifo", "not a regular file"},
    {std::string("x\0y", 3), "NUL"},
    {std::string(300, 'a'), "longer than"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      save.write(c.name, "1 1 1 1 0 0\n1\n0\n0\n");
      ADD_FAILURE() << "written";
    } catch (const RefusedName& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    // The limit of 1 MiB is far above these contents, so size is not what gets the name refused.
    EXPECT_THROW(save.read(c.name, 1 << 20), RefusedName);
  }
  EXPECT_EQ(testsupport::readFile(victim), "keep me\n");
  // Both "../x.dat" and "floor2/../../x.dat" would have landed here.
  EXPECT_FALSE(exists(root.file("x.dat")));
  EXPECT_FALSE(exists(outside.file("x.dat")));

  // Names inside are written whole, over an older file too, and read back.
  EXPECT_EQ(save.write("site.dat", "one\n"), save.path() + "/site.dat");
  EXPECT_EQ(save.write("site.dat", "two\n"), save.path() + "/site.dat");
  EXPECT_EQ(save.write("floor2/site.dat", "three\n"), save.path() + "/floor2/site.dat");
  EXPECT_EQ(save.read("site.dat", 100), "two\n");
  EXPECT_EQ(save.read("floor2/site.dat", 100), "three\n");
  // The file holds 4 bytes, one more than the limit: it is refused, not cut short.
  EXPECT_THROW(save.read("site.dat", 3), RefusedName);
  // Links, the FIFO, the subdirectory and the file within it are left out.
  EXPECT_EQ(save.list(), (std::vector<std::string>{"site.dat"}));
}

TEST(WebWritableDir, TheDirectoryItselfIsTakenCanonicalAndMustBeOne)
{
  testsupport::TempDir root;
  ASSERT_EQ(::mkdir(root.file("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(root.file("real").c_str(), root.file("alias").c_str()), 0);
  // The expected path comes from realpath, as the temporary directory may itself lie behind a
  // link. The result is malloc'ed, hence the free below.
  char* real = ::realpath(root.file("real").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(WritableDir(root.file("alias") + "/").path(), real);
  std::free(real);
  EXPECT_THROW(WritableDir(root.file("none")), atlasmind::client::Error);
  EXPECT_THROW(WritableDir(root.write("file", "x")), atlasmind::client::Error);
}

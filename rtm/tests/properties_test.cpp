// Properties (the configuration-file syntax and the tree), the strict
// string conversions of configuration parameters, and the manager's
// configuration precedence.
#include "RtmTestSupport.h"

#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <rtm/ManagerConfig.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {
coil::Properties parse(const std::string& text)
{
  coil::Properties p;
  std::istringstream in(text);
  p.load(in);
  return p;
}

struct LineCase
{
  const char* text;
  const char* key;
  const char* value;
};

class FileSyntax : public ::testing::TestWithParam<LineCase>
{};

TEST_P(FileSyntax, GivesKeyAndValue)
{
  const coil::Properties p = parse(GetParam().text);
  // Checked before the value because a lookup in a const Properties returns an empty string for a
  // missing key, so a key without a value would look the same as none.
  ASSERT_NE(p.findNode(GetParam().key), nullptr) << GetParam().text;
  EXPECT_EQ(p[GetParam().key], GetParam().value) << GetParam().text;
}

// C++ escapes resolve first: the tab case hands the parser a backslash and a t, which it turns
// into a tab. In the continuation case a backslash ends the first line; the second line's leading
// blanks are dropped and the blank before the backslash stays, giving "one two".
INSTANTIATE_TEST_SUITE_P(
  Lines, FileSyntax,
  ::testing::Values(
    LineCase{"a.b: value", "a.b", "value"}, LineCase{"a.b=value", "a.b", "value"},
    LineCase{"a.b value with blanks  ", "a.b", "value with blanks"},
    LineCase{"  corba.endpoint : host:2810", "corba.endpoint", "host:2810"},                       // first ':' splits
    LineCase{"key = a=b", "key", "a=b"}, LineCase{"path\\:x: v", "path:x", "v"},                   // escaped separator
    LineCase{"k: tab\\there", "k", "tab\there"}, LineCase{"k: one \\\n   two", "k", "one two"},    // continuation
    LineCase{"k:", "k", ""}, LineCase{"lonely", "lonely", ""}, LineCase{"k: v\r", "k", "v"},       // CRLF files
    LineCase{"# comment\n! also\nk: v", "k", "v"}, LineCase{"a.b.c: 1\na.b.c: 2", "a.b.c", "2"})); // later lines win

TEST(Properties, CommentsAndBlankLinesCreateNothing)
{
  const coil::Properties p = parse("# a: 1\n\n   \n! b: 2\n");
  EXPECT_TRUE(p.propertyNames().empty());
}

TEST(Properties, NamesInInsertionOrderIncludingValuedInnerNodes)
{
  // Reading a.y creates the node a, so a is listed before a.y and keeps its place when the third
  // line gives it a value. Children follow their parent in order of creation, which puts a.x ahead
  // of b.c.d. The nodes b and b.c are left out because they carry no value.
  const coil::Properties p = parse("z: 1\na.y: 2\na: 3\na.x: 4\nb.c.d: 5\n");
  const std::vector<std::string> expected = {"z", "a", "a.y", "a.x", "b.c.d"};
  EXPECT_EQ(p.propertyNames(), expected);
}

TEST(Properties, MergeOverridesAndKeepsTheRest)
{
  coil::Properties base = parse("a: 1\nb.c: 2\nb.d: 3\n");
  const coil::Properties over = parse("b.c: 20\ne: 5\nb.empty:\n");
  base << over;
  EXPECT_EQ(base["a"], "1");
  EXPECT_EQ(base["b.c"], "20");
  EXPECT_EQ(base["b.d"], "3");
  EXPECT_EQ(base["e"], "5");
  ASSERT_NE(base.findNode("b.empty"), nullptr); // an empty value overrides too
}

TEST(Properties, DefaultsTableAndLookups)
{
  const char* const table[] = {"type_name", "Foo", "conf.default.x", " 7 ", "", "ignored", "after", "end"};
  coil::Properties p(table);
  EXPECT_EQ(p["type_name"], "Foo");
  EXPECT_EQ(p["conf.default.x"], "7");
  EXPECT_EQ(p.findNode("after"), nullptr); // the table ends at the empty key
  EXPECT_EQ(p.getProperty("missing", "def"), "def");
  EXPECT_EQ(static_cast<const coil::Properties&>(p)["missing"], "");
  EXPECT_EQ(p.findNode("missing"), nullptr); // const lookups create nothing
  EXPECT_EQ(p.setProperty("type_name", "Bar"), "Foo");
  ASSERT_NE(p.findNode("conf"), nullptr);
  EXPECT_EQ(p.findNode("conf")->getLeaf().front()->getName(), "default");
}

TEST(Properties, CopiesAreDeepAndStoreLoadsBack)
{
  // The value of k contains separators and a backslash, so store has to write it in a form from
  // which load recovers the same text.
  coil::Properties a = parse("x.y: 1\nk: a:b=c \\\\ d\n");
  coil::Properties b = a;
  b.setProperty("x.y", "2");
  EXPECT_EQ(a["x.y"], "1");
  std::ostringstream out;
  a.store(out);
  const coil::Properties c = parse(out.str());
  EXPECT_EQ(c["k"], a["k"]);
  EXPECT_EQ(c.propertyNames(), a.propertyNames());
}

// ---- stringTo: the conversion of bound parameters ----
TEST(StringTo, StringsTakeTheWholeText)
{
  std::string s = "old";
  EXPECT_TRUE(coil::stringTo(s, "  with blanks and: colons "));
  EXPECT_EQ(s, "  with blanks and: colons ");
  EXPECT_TRUE(coil::stringTo(s, ""));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(coil::stringTo(s, nullptr));
}

TEST(StringTo, NumbersMustConvertCompletelyAndFit)
{
  struct Case
  {
    const char* text;
    bool as_int, as_unsigned, as_double;
  };
  // An integer must use up the whole text apart from surrounding blanks, so 1.5, 1e3 and 0x10 fail
  // for int yet convert to double, and -3 fails for the unsigned type. 99999999999 exceeds a
  // 32-bit int but not a double. nan passes here, though a buffer timeout refuses it.
  const Case cases[] = {
    {"42", true, true, true},     {" 42 ", true, true, true},          {"-3", true, false, true},
    {"4x", false, false, false},  {"", false, false, false},           {"1.5", false, false, true},
    {"1e3", false, false, true},  {"99999999999", false, false, true}, {"nan", false, false, true},
    {"0x10", false, false, true},
  };
  for (const Case& c : cases) {
    int i = -1;
    // None of the texts yields 7, so finding it after a failed conversion shows that the target
    // was left alone.
    unsigned short u = 7;
    double d = -1;
    EXPECT_EQ(coil::stringTo(i, c.text), c.as_int) << c.text;
    EXPECT_EQ(coil::stringTo(u, c.text), c.as_unsigned) << c.text;
    EXPECT_EQ(coil::stringTo(d, c.text), c.as_double) << c.text;
    if (!c.as_unsigned) {
      EXPECT_EQ(u, 7) << "unchanged on failure: " << c.text;
    }
  }
  unsigned short u = 0;
  EXPECT_FALSE(coil::stringTo(u, "65536"));
  EXPECT_TRUE(coil::stringTo(u, "65535"));
}

TEST(StringTo, BooleansAndCharacters)
{
  bool b = false;
  EXPECT_TRUE(coil::stringTo(b, "YES"));
  EXPECT_TRUE(b);
  EXPECT_TRUE(coil::stringTo(b, "off"));
  EXPECT_FALSE(b);
  EXPECT_FALSE(coil::stringTo(b, "maybe"));
  char c = 0;
  EXPECT_TRUE(coil::stringTo(c, "x"));
  EXPECT_FALSE(coil::stringTo(c, "xy"));
}

// ---- the manager configuration ----
class ManagerConfiguration : public ::testing::Test
{
protected:
  // The working directory and environment belong to the whole process, so both are saved here and
  // put back in TearDown; otherwise one test's settings would steer the file search of the next.
  void SetUp() override
  {
    const char* old = std::getenv("RTC_MANAGER_CONFIG");
    m_hadEnv = old != nullptr;
    // Copied because the pointer from getenv may not outlive a later change of the environment.
    if (old != nullptr) m_oldEnv = old;
    // With a null buffer getcwd allocates the result with malloc, which is why TearDown frees it.
    m_oldCwd = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(m_dir.path().c_str()), 0); // no ./rtc.conf unless a test writes one
    ::unsetenv("RTC_MANAGER_CONFIG");
  }
  void TearDown() override
  {
    if (m_hadEnv)
      ::setenv("RTC_MANAGER_CONFIG", m_oldEnv.c_str(), 1);
    else
      ::unsetenv("RTC_MANAGER_CONFIG");
    // TearDown runs before the fixture's members are destroyed, so the process has left the
    // temporary directory by the time m_dir goes.
    if (::chdir(m_oldCwd) != 0) ADD_FAILURE() << "chdir back failed";
    std::free(m_oldCwd);
  }
  // Runs the manager's configuration as a command line would, returning the merged properties and
  // leaving the chosen file's path in m_file, which is empty when there was none.
  coil::Properties configure(std::vector<std::string> args)
  {
    // The program name goes in before the pointers are taken, because inserting may move the
    // strings. The pointers refer to args itself, which outlives the configuration object, and the
    // closing null is not in the count passed on.
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    RTC::ManagerConfig config(static_cast<int>(args.size()), argv.data());
    coil::Properties prop;
    config.configure(prop);
    m_file = config.configFile();
    return prop;
  }
  rtmtest::TempDir m_dir;
  std::string m_file;

private:
  bool m_hadEnv = false;
  std::string m_oldEnv;
  char* m_oldCwd = nullptr;
};

TEST_F(ManagerConfiguration, DefaultsWithoutAnyFile)
{
  const coil::Properties p = configure({});
  EXPECT_EQ(m_file, "");
  struct Case
  {
    const char* key;
    const char* value;
  };
  const Case defaults[] = {
    {"corba.args", ""},
    {"corba.nameservers", "localhost"},
    {"naming.enable", "YES"},
    {"naming.formats", "%h.host_cxt/%n.rtc"},
    {"naming.update.enable", "YES"},
    {"naming.update.interval", "10.0"},
    {"exec_cxt.periodic.type", "PeriodicExecutionContext"},
    {"exec_cxt.periodic.rate", "1000"},
    {"manager.shutdown_on_nortcs", "YES"},
    {"manager.is_master", "NO"},
    {"manager.corba_servant", "YES"},
  };
  for (const Case& c : defaults) EXPECT_EQ(p[c.key], c.value) << c.key;
  EXPECT_EQ(p["os.hostname"], rtmtest::hostName());
  EXPECT_EQ(p["manager.pid"], std::to_string(::getpid()));
}

TEST_F(ManagerConfiguration, PrecedenceFromDefaultsToCommandLine)
{
  // Each line but naming.formats collides with a source that outranks the file. The rate, for
  // example, is 1000 by default, 20 here and 50 from -o, so 50 wins.
  const std::string file = m_dir.write("my.conf", "naming.formats: file/%n.rtc\n"
                                                  "exec_cxt.periodic.rate: 20\n"
                                                  "manager.pid: from-file\n"
                                                  "manager.is_master: NO\n"
                                                  "corba.endpoints: :1111\n");
  // The last -o follows -l, its word and -x, so finding k shows that those do not end the scan.
  // The blanks around its value are stripped too.
  const coil::Properties p = configure(
    {"-f", file, "-d", "-o", "exec_cxt.periodic.rate:50", "-p", "2222", "-a", "-l", "ignored", "-x", "-o", "k: a:b "});
  EXPECT_EQ(m_file, file);
  EXPECT_EQ(p["naming.formats"], "file/%n.rtc");           // file over defaults
  EXPECT_EQ(p["naming.enable"], "YES");                    // defaults stay
  EXPECT_EQ(p["manager.pid"], std::to_string(::getpid())); // system information over the file
  EXPECT_EQ(p["manager.is_master"], "YES");                // -d over the file
  EXPECT_EQ(p["exec_cxt.periodic.rate"], "50");            // -o over the file
  EXPECT_EQ(p["corba.endpoints"], ":2222");                // -p over the file
  EXPECT_EQ(p["manager.corba_servant"], "NO");             // -a
  EXPECT_EQ(p["k"], "a:b");                                // split at the first ':'
  EXPECT_EQ(p.findNode("ignored"), nullptr);
}

// All three files exist for every call and each names itself in where, so the value shows which
// was picked. The working directory is tried first because the environment variable, once set,
// stays until TearDown and outranks it.
TEST_F(ManagerConfiguration, FileSearchOrder)
{
  const std::string env_file = m_dir.write("env.conf", "where: env\n");
  m_dir.write("rtc.conf", "where: cwd\n");
  const std::string arg_file = m_dir.write("arg.conf", "where: arg\n");

  EXPECT_EQ(configure({})["where"], "cwd");
  ::setenv("RTC_MANAGER_CONFIG", env_file.c_str(), 1);
  EXPECT_EQ(configure({})["where"], "env");
  EXPECT_EQ(configure({"-f", arg_file})["where"], "arg");
  EXPECT_EQ(configure({"-f" + arg_file})["where"], "arg");
  // A missing -f file falls back to the search.
  EXPECT_EQ(configure({"-f", m_dir.file("missing.conf")})["where"], "env");
}
} // namespace

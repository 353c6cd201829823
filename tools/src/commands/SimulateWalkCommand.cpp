// `atlasmind simulate-walk`: samples of persons walking through a site,
// printed for push, or (--as NAME) published by a simulated tracker
// component, TrackerComp, that this command becomes.
#include "Command.h"
#include "OptionChecks.h"
#include "SiteSource.h"
#include "ToolError.h"
#include "Walk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

namespace atlasmind::tools {

namespace {

// Produces a random walk of persons through a site, in one of two ways. printWalk runs the walk
// itself, writes one line per step to stdout and can log the same steps through WalkTruth;
// becomeTracker instead collects arguments and replaces this process with the tracker program. The
// site comes from a file or a component in both. This flag is how the signal handlers end
// printWalk's loop, and its type is one that a handler may write.
volatile std::sig_atomic_t walkStop = 0;

// Both modes read this struct. samples stays text because it is a count in one mode and a file in
// the other.
struct WalkCommandOptions
{
  std::string source;
  WalkOptions walk;
  std::string samples; // a count, or with --as a file of samples
  double rate = -1;    // -1: not given
  std::string as;      // the tracker's instance name
  std::string truth;   // file for who is where and the doors passed
};

// JSON lines: a header, then per sample the identity of each position as
// printed and the border links crossed by the step that ended at it.
class WalkTruth
{
public:
  // An empty path leaves file_ null, which turns sample and finish into no-ops, so the caller
  // needs no tests of its own. An existing file is emptied. The step is passed in separately
  // because the header records the one the walk uses, and %.17g prints a double with enough digits
  // to be read back exactly.
  WalkTruth(const std::string& path, const WalkCommandOptions& o, double step, double rate)
    : path_(path), file_(path.empty() ? nullptr : std::fopen(path.c_str(), "w")), rate_(rate)
  {
    if (!path.empty() && file_ == nullptr)
      throw ToolError("--truth " + path + ": cannot write: " + std::strerror(errno));
    if (file_)
      std::fprintf(file_, "{\"kind\":\"walk\",\"persons\":%d,\"seed\":%u,\"step\":%.17g,\"rate\":%.17g}\n",
                   o.walk.persons, o.walk.seed, step, rate);
  }
  // Closes the file when an exception ends the walk too. The result of fclose is not looked at, so
  // write errors are reported by finish.
  ~WalkTruth()
  {
    if (file_) std::fclose(file_);
  }
  // A copy would close the same FILE a second time.
  WalkTruth(const WalkTruth&) = delete;
  WalkTruth& operator=(const WalkTruth&) = delete;

  void sample(long k, const std::vector<Point>& positions, const std::vector<WalkCrossing>& crossings)
  {
    if (!file_) return;
    // Samples printed as fast as they are read are a second apart here.
    const double t = rate_ > 0 ? static_cast<double>(k) / rate_ : static_cast<double>(k);
    // The person number is the index in positions, which is also the place in the printed line. At
    // rate 10, sample 25 gets t 2.5; without a rate it gets 25.
    for (std::size_t i = 0; i < positions.size(); ++i)
      std::fprintf(file_, "{\"kind\":\"at\",\"sample\":%ld,\"t\":%.6f,\"person\":%zu,\"x\":%.3f,\"y\":%.3f}\n", k, t, i,
                   positions[i].x, positions[i].y);
    for (const WalkCrossing& c : crossings)
      std::fprintf(file_, "{\"kind\":\"crossing\",\"sample\":%ld,\"t\":%.6f,\"person\":%d,\"from\":%ld,\"to\":%ld}\n",
                   k, t, c.person, c.from, c.to);
  }
  void finish()
  {
    // The flush brings out errors in data still buffered, and ferror those of earlier writes that
    // sample did not look at.
    if (file_ && (std::fflush(file_) != 0 || std::ferror(file_)))
      throw ToolError("--truth " + path_ + ": cannot write: " + std::strerror(errno));
  }

private:
  std::string path_;
  std::FILE* file_;
  double rate_;
};

int printWalk(const GlobalOptions& g, const WalkCommandOptions& o)
{
  // -1 means no limit, so the loop runs until a signal comes or the output fails.
  long samples = -1;
  if (!o.samples.empty()) {
    char* end = nullptr;
    errno = 0;
    // strtol alone accepts too much, so the test also refuses a text without digits, trailing
    // characters as in "12x", and values out of range. errno is cleared first because strtol sets
    // it only on failure.
    samples = std::strtol(o.samples.c_str(), &end, 10);
    // The same words as the option checks give (a file of samples goes with --as).
    if (end == o.samples.c_str() || *end != '\0' || errno != 0 || samples < 0 || samples > 1000000000000L)
      throw UsageError("--samples: must be a whole number from 0 to 1000000000000, not '" + o.samples +
                       "' (`atlasmind simulate-walk --help`)");
  }
  if (o.source.empty()) throw UsageError("give the SOURCE to walk through (an area-info file or a component)");
  const Site site = loadSite(g, o.source, "simulate-walk");
  Walk walk(site, o.walk);
  // A rate that was not given becomes 0 here, which means no pauses; becomeTracker uses 10 for the
  // same case.
  const double rate = o.rate < 0 ? 0 : o.rate;
  WalkTruth truth(o.truth, o, walk.step(), rate);
  // With the signal ignored, writing to a closed pipe returns an error instead of killing the
  // process. The loop can then end normally and truth.finish still runs.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, [](int) { walkStop = 1; });
  std::signal(SIGTERM, [](int) { walkStop = 1; });
  const auto period = rate > 0 ? std::chrono::duration<double>(1.0 / rate) : std::chrono::duration<double>(0);
  auto due = std::chrono::steady_clock::now();
  for (long i = 0; (samples < 0 || i < samples) && !walkStop; ++i) {
    const std::vector<Point> positions = walk.next();
    const std::string line = formatPositions(positions) + "\n";
    // Flushed after each line so that a reader on a pipe gets the sample when it is due, not when
    // the buffer fills up.
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
      break; // the reader has gone
    // Logged after the line went out, so a sample whose output failed is not in the truth file.
    // The crossings belong to the step that next() has just made.
    truth.sample(i, positions, walk.crossings());
    if (rate > 0) {
      // The due time moves on by a fixed period, 100 ms at rate 10, and not from the time of
      // waking, so small delays do not add up.
      due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(due);
    }
  }
  truth.finish();
  return exitOk;
}

std::string directoryOfSelf()
{
  char path[PATH_MAX];
  // readlink does not terminate the text, so the string is built from the returned length. If the
  // link cannot be read, the current directory is used instead.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/'));
}

// TrackerComp beside this program (installed), or in the build tree.
std::string trackerProgram()
{
  // A path from the environment wins and is not tested here; if it cannot be started, the execv in
  // becomeTracker reports that.
  if (const char* env = std::getenv("ATLASMIND_TRACKER_COMP"); env != nullptr && *env != '\0') return env;
  const std::string dir = directoryOfSelf();
  for (const std::string& candidate : {dir + "/TrackerComp", dir + "/../src/tracker/TrackerComp"})
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  throw ToolError("simulate-walk --as: TrackerComp is neither in " + dir + " nor in the build tree (" + dir +
                  "/../src/tracker); set ATLASMIND_TRACKER_COMP to its path");
}

// A site that is no file (a component's) goes to the tracker as a file in
// memory, which the new program finds under /proc/self/fd.
std::string siteFileFor(const GlobalOptions& g, const std::string& source)
{
  // A site file is passed on by its own path. Anything else, "-" included, is loaded here and
  // written out again.
  if (isSiteFile(source) && source != "-") return source;
  const Site site = loadSite(g, source, "simulate-walk");
  // No close-on-exec flag is set: the descriptor has to stay open across execv for the tracker to
  // read it.
  const int fd = ::memfd_create("atlasmind-site", 0);
  if (fd < 0)
    throw ToolError(std::string("simulate-walk --as: cannot hold the site in memory: ") + std::strerror(errno));
  std::ostringstream text;
  writeSite(text, site);
  const std::string bytes = text.str();
  // A short write counts as a failure too, since the tracker would get a site cut off in the
  // middle.
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw ToolError(std::string("simulate-walk --as: cannot hold the site in memory: ") + std::strerror(errno));
  // The descriptor is deliberately left open. execv keeps the process and its descriptor numbers,
  // so /proc/self/fd/N names the same memory file in the tracker, and opening it there starts
  // reading at the beginning.
  return "/proc/self/fd/" + std::to_string(fd);
}

bool loopback(const std::string& naming)
{
  return naming.rfind("127.", 0) == 0 || naming.rfind("localhost", 0) == 0;
}

// Does not return when it succeeds, because execv replaces the running program. Each way back to
// the caller is an exception, from the option checks, from preparing the site or from a failed
// start.
int becomeTracker(const GlobalOptions& g, const WalkCommandOptions& o)
{
  if (o.samples.empty() && o.source.empty())
    throw UsageError("give the SOURCE to walk through, or --samples FILE|- to publish");
  if (!o.truth.empty())
    throw UsageError("--truth writes what the printed walk did; the tracker (--as) walks on its own");
  // Only an explicit 0 is refused. A rate not given is still -1 here and becomes 10 in the
  // arguments.
  if (o.rate == 0) throw UsageError("--as publishes at a fixed pace: give a --rate above 0");
  const std::string program = trackerProgram();
  std::vector<std::string> args{program, "--name", o.as, "--rate", formatReal(o.rate < 0 ? 10.0 : o.rate)};
  // --samples decides the mode: when it is given, the site and the walk options are not passed on.
  if (!o.samples.empty()) {
    args.insert(args.end(), {"--samples", o.samples});
  } else {
    args.insert(args.end(), {"--site", siteFileFor(g, o.source), "--persons", std::to_string(o.walk.persons), "--step",
                             formatReal(o.walk.step), "--seed", std::to_string(o.walk.seed)});
  }
  // The tracker logs nowhere unless told, and listens where the naming
  // service is when that is this machine.
  args.insert(args.end(), {"-o", "logger.enable:NO", "-o", "corba.nameservers:" + g.naming});
  if (loopback(g.naming)) args.insert(args.end(), {"-o", "corba.endpoint:127.0.0.1:"});
  // Joined with spaces because the tracker gets the ORB arguments as the value of a single
  // property: "-a" and "b" become "-a b".
  std::string orbArgs;
  for (const std::string& a : g.orbArgs) orbArgs += (orbArgs.empty() ? "" : " ") + a;
  if (!orbArgs.empty()) args.insert(args.end(), {"-o", "corba.args:" + orbArgs});
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not be changed from here on. execv
  // also needs the null pointer at the end.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // execv discards text still held in stdio buffers, so stdout is written out first.
  std::fflush(stdout);
  ::execv(program.c_str(), argv.data());
  // Reached only if execv failed, and errno then says why.
  throw ToolError("simulate-walk --as: cannot start " + program + ": " + std::strerror(errno));
}

} // namespace

Command simulateWalkCommand(CLI::App& app)
{
  // Shared so that the fields the parser writes to still exist when the callback runs.
  auto o = std::make_shared<WalkCommandOptions>();
  auto* sub = app.add_subcommand("simulate-walk", "persons walking through a site: lines \"x,y x,y ...\" for push, "
                                                  "or with --as a tracker component publishing them");
  sub->footer(
    "  atlasmind simulate-walk SITE [--samples N] [--rate HZ]   print the walk, one sample per line\n"
    "  atlasmind simulate-walk SITE --as NAME [--rate HZ]      a tracker component NAME with an output\n"
    "                                                          port 'out' (TimedPersonsGlobalPosition)\n"
    "  atlasmind simulate-walk --as NAME --samples FILE|-      publish these lines (push's format, an\n"
    "                                                          empty line no persons), then end\n"
    "Connect a tracker with `atlasmind connect NAME:out Atlasmind0:persons`; a tracker of --samples\n"
    "holds its first sample until that connection is made, so that none is lost meanwhile.\n"
    "--truth FILE writes JSON lines: first {\"kind\":\"walk\",\"persons\",\"seed\",\"step\",\"rate\"}, then\n"
    "for each printed line (sample K from 0, time T = K / rate, or K seconds without --rate)\n"
    "  {\"kind\":\"at\",\"sample\":K,\"t\":T,\"person\":I,\"x\":X,\"y\":Y}        the line's I-th position\n"
    "  {\"kind\":\"crossing\",\"sample\":K,\"t\":T,\"person\":I,\"from\":A,\"to\":B}  person I passed the door\n"
    "of area A's border link to area B on the step that ended at sample K.");
  sub->add_option("SOURCE", o->source, "area-info file or component name");
  // The lower limit of 0 allows a walk without persons.
  sub->add_option("-p,--persons", o->walk.persons, "number of persons (default 6)")->check(wholeNumber(0, 100000));
  sub->add_option("--samples", o->samples,
                  "number of samples to print (default: until stopped); with --as a file of samples, - for stdin");
  sub->add_option("--step", o->walk.step, "distance walked per sample (default 1/60 of the site)")
    ->check(positiveNumber(1e9));
  sub->add_option("--seed", o->walk.seed, "random seed (default 1)");
  sub->add_option("-r,--rate", o->rate, "samples per second (default: as fast as they are read; with --as 10)")
    ->check(nonNegativeNumber(1e6));
  sub->add_option("--truth", o->truth,
                  "also write who each printed position is and the border links the walkers cross into this file "
                  "(JSON lines, see below)");
  sub->add_option("--as", o->as, "run as the tracker component NAME (e.g. Tracker0) instead of printing");
  // A non-empty --as selects the tracker. The meaning of --samples depends on this choice, so each
  // branch checks that option itself instead of the parser.
  return {sub, [o](const GlobalOptions& g) { return o->as.empty() ? printWalk(g, *o) : becomeTracker(g, *o); }};
}

} // namespace atlasmind::tools

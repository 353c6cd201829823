// `atlasmind simulate-walk`: samples of persons walking through a site, for push.
#include "Command.h"
#include "OptionChecks.h"
#include "SiteSource.h"
#include "ToolError.h"
#include "Walk.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace atlasmind::tools {

namespace {

volatile std::sig_atomic_t walkStop = 0;

int run(const GlobalOptions& g, const std::string& source, const WalkOptions& options, long samples, double rate)
{
  const Site site = loadSite(g, source, "simulate-walk");
  Walk walk(site, options);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, [](int) { walkStop = 1; });
  std::signal(SIGTERM, [](int) { walkStop = 1; });
  const auto period = rate > 0 ? std::chrono::duration<double>(1.0 / rate) : std::chrono::duration<double>(0);
  auto due = std::chrono::steady_clock::now();
  for (long i = 0; (samples < 0 || i < samples) && !walkStop; ++i) {
    const std::string line = formatPositions(walk.next()) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
      break; // the reader has gone
    if (rate > 0) {
      due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(due);
    }
  }
  return exitOk;
}

} // namespace

Command simulateWalkCommand(CLI::App& app)
{
  struct Options
  {
    std::string source;
    WalkOptions walk;
    long samples = -1;
    double rate = 0;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand(
    "simulate-walk", "print samples of persons walking through a site, one line \"x,y x,y ...\" each, for push");
  sub->add_option("SOURCE", o->source, "area-info file or component name")->required();
  sub->add_option("-p,--persons", o->walk.persons, "number of persons (default 6)")->check(wholeNumber(0, 100000));
  sub->add_option("--samples", o->samples, "number of samples (default: until stopped)")
    ->check(wholeNumber(0, 1000000000000L));
  sub->add_option("--step", o->walk.step, "distance walked per sample (default 1/60 of the site)")
    ->check(positiveNumber(1e9));
  sub->add_option("--seed", o->walk.seed, "random seed (default 1)");
  sub->add_option("-r,--rate", o->rate, "samples per second (default 0: as fast as they are read)")
    ->check(nonNegativeNumber(1e6));
  return {sub, [o](const GlobalOptions& g) { return run(g, o->source, o->walk, o->samples, o->rate); }};
}

} // namespace atlasmind::tools

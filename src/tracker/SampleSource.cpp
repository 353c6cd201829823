/*
 * Supplies samples to a caller that polls once per cycle and must not be held up. The walk
 * computes its sample inside next(), so it is ready at each call. The line source is split in two:
 * a detached thread parses lines and appends them to a queue, and next() takes them from the
 * front, both working on one shared state under its mutex. There `ready` tells a queue that is
 * empty for now from one that will stay empty.
 */
#include "SampleSource.h"

#include <SiteError.h>
#include <SiteFile.h>
#include <Walk.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace atlasmind::tracker {

namespace {

class WalkSource : public SampleSource
{
public:
  WalkSource(const site::Site& s, const site::WalkOptions& options) : walk_(s, options) {}
  std::optional<std::vector<Point>> next(bool& ready) override
  {
    ready = true;
    return walk_.next();
  }

private:
  site::Walk walk_;
};

// A sample, or nothing with `bad` set to the token that is no position.
std::optional<std::vector<Point>> parseLine(const std::string& line, std::string& bad)
{
  std::vector<Point> sample;
  std::istringstream tokens(line);
  std::string token;
  // A blank line never enters the loop, so it returns an empty vector and not nullopt; the caller
  // queues the former and reports the latter.
  while (tokens >> token) {
    const auto p = site::parsePosition(token);
    if (!p) {
      bad = token;
      return std::nullopt;
    }
    sample.push_back(*p);
  }
  return sample;
}

class LineSource : public SampleSource
{
public:
  explicit LineSource(const std::string& path) : shared_(std::make_shared<Shared>())
  {
    shared_->name = path == "-" ? "standard input" : path;
    if (path != "-") {
      shared_->file.open(path);
      if (!shared_->file) throw site::Error("cannot read " + path + ": " + std::strerror(errno));
    }
    // Standard input may never end: the reader is left to the process's end,
    // and holds what it fills itself.
    std::thread([shared = shared_, useStdin = path == "-"] {
      readAll(*shared, useStdin ? std::cin : shared->file);
    }).detach();
  }

  std::optional<std::vector<Point>> next(bool& ready) override
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    auto& lines = shared_->lines;
    // Lines still queued after the end of input are handed out first; only an empty queue with
    // `ended` set gives nothing with ready true, which the tracker takes as the end.
    ready = !lines.empty() || shared_->ended;
    if (lines.empty()) return std::nullopt;
    std::vector<Point> sample = std::move(lines.front());
    lines.pop_front();
    return sample;
  }

private:
  struct Shared
  {
    // name and file are set before the thread starts and used by that thread alone afterwards, so
    // they need no lock.
    std::string name;
    std::ifstream file;
    std::mutex mutex; // guards the two below
    std::deque<std::vector<Point>> lines;
    bool ended = false;
  };

  static void readAll(Shared& shared, std::istream& in)
  {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      // A # counts after leading blanks too. The npos test comes first because a blank line has no
      // character to look at.
      const auto first = line.find_first_not_of(" \t\r");
      if (first != std::string::npos && line[first] == '#') continue;
      std::string bad;
      auto sample = parseLine(line, bad);
      if (!sample) {
        std::cerr << "TrackerComp: " + shared.name + ":" + std::to_string(number) + ": '" + bad +
                       "' is not a position x,y; line skipped\n";
        continue;
      }
      // The line is parsed before the lock is taken, so next() waits at most for a push.
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.lines.push_back(std::move(*sample));
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.ended = true;
  }

  std::shared_ptr<Shared> shared_;
};

} // namespace

std::unique_ptr<SampleSource> walkSource(const std::string& siteFile, int persons, double step, unsigned seed)
{
  site::SiteReadReport report;
  const site::Site s = site::readSiteFile(siteFile, report);
  site::WalkOptions options;
  options.persons = persons;
  options.step = step;
  options.seed = seed;
  return std::make_unique<WalkSource>(s, options);
}

std::unique_ptr<SampleSource> lineSource(const std::string& path)
{
  return std::make_unique<LineSource>(path);
}

} // namespace atlasmind::tracker

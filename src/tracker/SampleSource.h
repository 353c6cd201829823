// Where the simulated tracker's samples come from: the walk of a site, or
// lines of positions from a file or standard input (push's format).
#pragma once

#include <Render.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace atlasmind::tracker {

using site::Point;

class SampleSource
{
public:
  virtual ~SampleSource() = default;
  // The next sample; nothing once the source has ended. Never blocks for
  // long: a source that has nothing yet says so through `ready`.
  virtual std::optional<std::vector<Point>> next(bool& ready) = 0;
};

// Persons walking through the site in `siteFile`, for ever.
std::unique_ptr<SampleSource> walkSource(const std::string& siteFile, int persons, double step, unsigned seed);

// One sample per line of `path` ("-": standard input): "x,y x,y ...", an
// empty line a sample of no persons, a line starting with # skipped. A line
// that is no sample is reported on the standard error and skipped. A thread
// reads ahead so that a slow writer never stops the execution context.
std::unique_ptr<SampleSource> lineSource(const std::string& path);

} // namespace atlasmind::tracker

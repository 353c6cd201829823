/*
 * Turns the query strings of the history routes into checked times, steps and areas, and maps what
 * goes wrong to HTTP replies. historyQueryOf and historyRangeOf read a request through
 * parseHistoryTime and throw BadParameter at the first value out of its rule. They therefore have
 * to run inside the callable given to answerFromStore, which turns that exception into a 400.
 */
#include "HistoryParameters.h"

#include "Routes.h"

#include <SiteError.h>

#include <httplib.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace atlasmind::web {

namespace {

// Points one request may ask for, over all its areas.
constexpr std::int64_t maxPoints = 2000000;

std::int64_t parseWhole(const std::string& name, const std::string& text, const std::string& rule)
{
  char* end = nullptr;
  // strtoll stops at the first character that is no digit, so "60s" leaves *end at 's' and is
  // refused. A number too large for long long comes back as the type's limit and fails the range
  // check.
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 1 || v > 86400LL * 366) throw BadParameter{name + ": '" + text + "' " + rule};
  return v;
}

} // namespace

std::int64_t parseHistoryTime(const std::string& name, const std::string& text)
{
  const std::string rule = name + ": '" + text + "' is neither Unix seconds nor ISO 8601 (2027-01-02T10:00:00Z)";
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // strtod also takes exponents, hex, "inf" and "nan"; a text with one of their letters goes on to
  // the ISO form instead and fails there.
  if (!text.empty() && *end == '\0' && text.find_first_of("eExXnN") == std::string::npos) {
    // A long enough row of digits overflows to infinity, and the bound keeps the cast below within
    // 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) throw BadParameter{rule};
    return static_cast<std::int64_t>(std::floor(seconds));
  }
  std::tm tm{};
  int used = 0;
  // %n stores the characters consumed and is not part of the count of 6. Demanding 19 refuses
  // short fields such as 2027-1-2T10:00:00.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &used) != 6 ||
      used != 19)
    throw BadParameter{rule};
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  long offset = 0;
  const std::string zone = text.substr(at);
  int hh = 0, mm = 0, zoneUsed = 0;
  if (zone == "Z" || zone.empty()) {
  } else if ((zone[0] == '+' || zone[0] == '-') &&
             std::sscanf(zone.c_str() + 1, "%2d:%2d%n", &hh, &mm, &zoneUsed) == 2 && zoneUsed == 5 &&
             zone.size() == 6 && hh < 24 && mm < 60) {
    // The offset is taken off at the end: 10:00:00+02:00 gives 7200, hence 08:00:00 UTC.
    offset = (zone[0] == '+' ? 1 : -1) * (hh * 3600L + mm * 60L);
  } else {
    throw BadParameter{rule};
  }
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    throw BadParameter{rule};
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC; mktime would apply the server's own time zone.
  return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

site::HistoryQuery historyQueryOf(const httplib::Request& req)
{
  site::HistoryQuery q;
  const auto now = static_cast<std::int64_t>(std::floor(unixNow()));
  // The range excludes its end, so now + 1 keeps the current second in it.
  q.to = req.has_param("to") ? parseHistoryTime("to", req.get_param_value("to")) : now + 1;
  q.from = req.has_param("from") ? parseHistoryTime("from", req.get_param_value("from")) : q.to - 300;
  if (q.to <= q.from) throw BadParameter{"to: must come after from"};
  // Two days are 2880 minutes: (2880 + 1439) / 1440 is 2, a step of 120 s and 1440 points.
  const std::int64_t span = q.to - q.from;
  // Without a step: seconds up to an hour, else whole minutes for about 1440 points.
  q.step = span <= 3600 ? 1 : 60 * ((span / 60 + 1439) / 1440);
  if (req.has_param("step"))
    q.step = parseWhole("step", req.get_param_value("step"), "must be whole seconds from 1 to a year");
  if (q.step >= 60 && q.step % 60 != 0) throw BadParameter{"step: must be below 60 or a whole number of minutes"};
  for (std::size_t i = 0; i < req.get_param_value_count("area"); ++i)
    q.areas.push_back(
      static_cast<long>(parseWhole("area", req.get_param_value("area", i), "must be an area id (a positive number)")));
  // A request naming no area counts as 1000 of them: a day at 60 s is 1,440,000 points and passes,
  // at 1 s it is refused.
  const std::int64_t areas = q.areas.empty() ? 1000 : static_cast<std::int64_t>(q.areas.size());
  if (span / q.step * areas > maxPoints)
    throw BadParameter{"step: " + std::to_string(q.step) + " s gives too many points for the range; use a larger step"};
  return q;
}

HistoryRange historyRangeOf(const httplib::Request& req, std::int64_t longest)
{
  const auto now = static_cast<std::int64_t>(std::floor(unixNow()));
  HistoryRange r;
  r.to = req.has_param("to") ? parseHistoryTime("to", req.get_param_value("to")) : now + 1;
  r.from = req.has_param("from") ? parseHistoryTime("from", req.get_param_value("from")) : r.to - 300;
  if (r.to <= r.from) throw BadParameter{"to: must come after from"};
  if (r.to - r.from > longest)
    throw BadParameter{"from: the range may span at most " + std::to_string(longest / 86400) + " days"};
  return r;
}

void answerFromStore(httplib::Response& res, const std::function<void()>& answer)
{
  // BadParameter has no base class, so the std::exception handler would not catch it. UsageError
  // must stay ahead of that handler, or its 400 would become a 500.
  try {
    answer();
  } catch (const BadParameter& e) {
    sendError(res, 400, e.message);
  } catch (const site::UsageError& e) {
    sendError(res, 400, e.what());
  } catch (const std::exception& e) {
    sendError(res, 500, std::string("the history store failed: ") + e.what());
  }
}

} // namespace atlasmind::web

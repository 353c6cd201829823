/*
 * Fetches time series from a Prometheus server and returns them as label sets with their points.
 * The constructor checks the URL and the matchers first, so a bad setting throws site::UsageError
 * before anything is sent. A caller builds its selector with select and passes the query to range,
 * which cuts the time span into windows, sends each through ask and joins the answers by label
 * set. ask makes one HTTP request and hands a 200 body to parseRangeAnswer.
 */
#include "PrometheusSource.h"

#include <SiteError.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>

namespace atlasmind::web {

namespace {

// Prometheus answers at most 11,000 points per series and query.
constexpr long pointsPerRequest = 10000;
// What one answer may weigh: the points a request may ask for, and then some.
constexpr std::size_t answerLimit = 256u << 20;

// Bytes outside the unreserved set become %XX, one byte at a time, so the braces, quotes and plus
// signs of a query survive inside the URL: `{` turns into %7B. The loop variable is unsigned
// because isalnum is undefined for negative values.
std::string percentEncoded(const std::string& text)
{
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Fixed notation with milliseconds, as 1700000000.000; a default stream would shorten such a time
// to 1.7e+09 and lose the seconds.
std::string seconds(double t)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", t);
  return text;
}

// The one line a failed answer is told in: Prometheus's own error if it gave one.
std::string errorOf(const std::string& body)
{
  // With exceptions off, a body that is not JSON parses to a discarded value, which is no object
  // and so ends at the fallback text.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_object() && answer.contains("error") && answer["error"].is_string()) {
    std::string line = answer["error"].get<std::string>();
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
  }
  return "no error in its answer";
}

} // namespace

PrometheusUrl parsePrometheusUrl(const std::string& url)
{
  static const std::regex form(R"(^(https?)://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:([0-9]{1,5}))?(/[^?#@\s]*)?$)");
  std::smatch m;
  if (!std::regex_match(url, m, form))
    throw site::UsageError("--history-from " + url +
                           ": give Prometheus as http://HOST[:PORT][/PATH] or https://... (no user, query or "
                           "fragment), e.g. http://127.0.0.1:9090");
  PrometheusUrl u;
  u.scheme = m[1];
  u.host = m[2];
  // The pattern admits at most five digits, so stoi cannot overflow; 70000 still gets this far and
  // is turned away by the range check below.
  u.port = m[4].matched ? std::stoi(m[4]) : (u.scheme == "https" ? 443 : 80);
  if (u.port < 1 || u.port > 65535)
    throw site::UsageError("--history-from " + url + ": the port must be from 1 to 65535");
  u.prefix = m[5];
  while (!u.prefix.empty() && u.prefix.back() == '/') u.prefix.pop_back();
  return u;
}

void checkMatchers(const std::string& matchers)
{
  // One matcher, its value quoted with backslash escapes. As the whole text must be a
  // comma-separated list of these, a brace can stand only inside quotes and cannot close the
  // selector that select builds.
  static const std::string one = R"(\s*[A-Za-z_][A-Za-z0-9_]*\s*(=|!=|=~|!~)\s*"([^"\\\n]|\\.)*"\s*)";
  static const std::regex list("^" + one + "(," + one + ")*$");
  if (!matchers.empty() && !std::regex_match(matchers, list))
    throw site::UsageError("--history-match " + matchers +
                           ": give label matchers as Prometheus writes them inside braces, e.g. "
                           "site=\"hall\",job=\"atlasmind\"");
}

std::vector<PrometheusSeries> parseRangeAnswer(const std::string& body)
{
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) throw PrometheusError("its answer is not JSON");
  if (answer.value("status", "") != "success") throw PrometheusError("it answered an error: " + errorOf(body));
  const nlohmann::json& data = answer.value("data", nlohmann::json::object());
  if (data.value("resultType", "") != "matrix" || !data.contains("result") || !data["result"].is_array())
    throw PrometheusError("its answer holds no matrix of series");
  std::vector<PrometheusSeries> out;
  // at, get and stod throw on a missing field, a wrong type or an unreadable number; the catch
  // turns each into a PrometheusError, and no partial list is returned.
  try {
    for (const nlohmann::json& r : data["result"]) {
      PrometheusSeries s;
      for (const auto& [k, v] : r.at("metric").items()) s.labels[k] = v.get<std::string>();
      // A point is [time, "value"]: the value comes as a string because JSON has no NaN or
      // infinity, and stod reads both.
      for (const nlohmann::json& p : r.at("values"))
        s.values.emplace_back(p.at(0).get<double>(), std::stod(p.at(1).get<std::string>()));
      out.push_back(std::move(s));
    }
  } catch (const std::exception& e) {
    throw PrometheusError(std::string("its answer holds a series it cannot be read as: ") + e.what());
  }
  return out;
}

PrometheusSource::PrometheusSource(const std::string& url, std::string matchers)
  : url_(url), where_(parsePrometheusUrl(url)), matchers_(std::move(matchers))
{
  checkMatchers(matchers_);
}

std::string PrometheusSource::select(const std::string& metric, const std::string& more) const
{
  // With matchers_ job="x", select("up", "a=\"1\"") gives up{a="1",job="x"}; the comma is added
  // only when both parts hold something, and with neither the braces go too.
  const std::string all = more.empty() ? matchers_ : matchers_.empty() ? more : more + "," + matchers_;
  return all.empty() ? metric : metric + "{" + all + "}";
}

std::vector<PrometheusSeries> PrometheusSource::range(const std::string& query, double start, double end,
                                                      double step) const
{
  std::vector<PrometheusSeries> joined;
  std::map<std::map<std::string, std::string>, std::size_t> index;
  // Windows advance by 10000 steps but end after 9999, so no point is asked for twice. With step
  // 15 from 0 to 200000, the requests cover 0 to 149985 and 150000 to 200000. step must be above
  // zero, and a start after end sends nothing.
  for (double from = start; from <= end; from += static_cast<double>(pointsPerRequest) * step) {
    const double to = std::min(end, from + static_cast<double>(pointsPerRequest - 1) * step);
    for (PrometheusSeries& s : ask(query, from, to, step)) {
      // The index keeps positions in joined, not pointers, since push_back may move the elements.
      // Windows run forward in time, so appending keeps each series oldest first.
      const auto [at, added] = index.emplace(s.labels, joined.size());
      if (added)
        joined.push_back(std::move(s));
      else
        joined[at->second].values.insert(joined[at->second].values.end(), s.values.begin(), s.values.end());
    }
  }
  return joined;
}

std::vector<PrometheusSeries> PrometheusSource::ask(const std::string& query, double start, double end,
                                                    double step) const
{
  httplib::Client client(where_.scheme + "://" + where_.host + ":" + std::to_string(where_.port));
  client.set_follow_location(false);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(30, 0);
  const std::string path = where_.prefix + "/api/v1/query_range?query=" + percentEncoded(query) +
                           "&start=" + seconds(start) + "&end=" + seconds(end) + "&step=" + seconds(step);
  std::string body;
  bool tooLarge = false;
  const auto res =
    client.Get(path, httplib::Headers{{"Accept", "application/json"}}, [&](const char* data, std::size_t length) {
      // Returning false makes httplib abort the transfer, which then also counts as a failed
      // request; tooLarge is therefore tested before res, or the size message would never be seen.
      if (body.size() + length > answerLimit) return !(tooLarge = true);
      body.append(data, length);
      return true;
    });
  if (tooLarge) throw PrometheusError("its answer is larger than " + std::to_string(answerLimit >> 20) + " MB");
  if (!res) throw PrometheusError("no answer (" + httplib::to_string(res.error()) + ")");
  if (res->status >= 300 && res->status < 400)
    throw PrometheusError("it answered " + std::to_string(res->status) + " to elsewhere (" +
                          res->get_header_value("Location") + "), which is not followed");
  if (res->status != 200) throw PrometheusError("it answered " + std::to_string(res->status) + ": " + errorOf(body));
  return parseRangeAnswer(body);
}

} // namespace atlasmind::web

// `serve --history-from URL`: a Prometheus that scrapes this server's
// /metrics, asked over its HTTP API (query_range) for what the page's
// history and flows would otherwise read from the embedded store. Only the
// URL's host is ever contacted: redirects are answered, not followed.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace atlasmind::web {

// The Prometheus did not answer, or answered with an error; the routes say 502.
struct PrometheusError : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

struct PrometheusUrl
{
  std::string scheme, host; // host as written, [::1] with its brackets
  int port = 0;
  std::string prefix; // a path the API lies under ("" or "/prom"), without a trailing slash
};

// http(s)://HOST[:PORT][/PATH]; throws site::UsageError saying what is wrong.
PrometheusUrl parsePrometheusUrl(const std::string& url);
// Label matchers such as site="hall",job!~"test.*"; throws site::UsageError.
void checkMatchers(const std::string& matchers);

struct PrometheusSeries
{
  std::map<std::string, std::string> labels;
  std::vector<std::pair<double, double>> values; // (time, value), oldest first
};

// The matrix of a query_range answer; throws PrometheusError on an error
// answer or one that is not a matrix.
std::vector<PrometheusSeries> parseRangeAnswer(const std::string& body);

class PrometheusSource
{
public:
  PrometheusSource(const std::string& url, std::string matchers);

  const std::string& url() const { return url_; }
  // `metric` with the matchers `more` and those every query puts on it.
  std::string select(const std::string& metric, const std::string& more = {}) const;
  // `query` at start, start + step, ... up to end, in as many requests as
  // Prometheus's bound of points per series needs, joined by series.
  std::vector<PrometheusSeries> range(const std::string& query, double start, double end, double step) const;

private:
  std::vector<PrometheusSeries> ask(const std::string& query, double start, double end, double step) const;

  std::string url_;
  PrometheusUrl where_;
  std::string matchers_;
};

} // namespace atlasmind::web

// The parameters of the history's routes (/api/history, /api/history.csv,
// /api/flows, and the look back's /api/dwell, /api/positions, /heat/...),
// read the same whichever source answers them.
#pragma once

#include <HistoryStore.h>

#include <cstdint>
#include <string>

#include <functional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace atlasmind::web {

// A parameter out of its rule: 400 with this one line.
struct BadParameter
{
  std::string message;
};

// Unix seconds, or ISO 8601 as YYYY-MM-DDTHH:MM:SS[.fff][Z|+HH:MM|-HH:MM] (UTC without a zone).
std::int64_t parseHistoryTime(const std::string& name, const std::string& text);

// from, to (Unix seconds or ISO 8601; the last five minutes unless given),
// step (picked from the span unless given) and the areas asked for.
site::HistoryQuery historyQueryOf(const httplib::Request& req);

struct HistoryRange
{
  std::int64_t from = 0, to = 0; // Unix seconds, [from, to)
};
// from and to alone (defaults as above), spanning at most `longest` seconds.
HistoryRange historyRangeOf(const httplib::Request& req, std::int64_t longest);

// Runs `answer` for a history route: a bad parameter or a usage error is a
// 400 with its line, anything else the store (or source) threw a 500.
void answerFromStore(httplib::Response& res, const std::function<void()>& answer);

} // namespace atlasmind::web

// The parameters of /api/history, /api/history.csv and /api/flows, read
// the same whichever source answers them.
#pragma once

#include <HistoryStore.h>

#include <string>

namespace httplib {
struct Request;
} // namespace httplib

namespace atlasmind::web {

// A parameter out of its rule: 400 with this one line.
struct BadParameter
{
  std::string message;
};

// from, to (Unix seconds or ISO 8601; the last five minutes unless given),
// step (picked from the span unless given) and the areas asked for.
site::HistoryQuery historyQueryOf(const httplib::Request& req);

} // namespace atlasmind::web

/*
 * Turns whatever a route throws into an HTTP status and message. The handler passes the exception
 * to statusOf, which rethrows it to sort it by type, then sends the result through sendError.
 */
#include "Refusal.h"

#include "Routes.h"
#include "SiteError.h"
#include "WritableDir.h"

#include <client/Error.h>

#include <httplib.h>

#include <cerrno>
#include <new>

namespace atlasmind::web {

namespace {

// The first matching clause wins, so specific types must stand above std::exception; a new one
// placed below it would come out as 502.
std::pair<int, std::string> statusOf(std::exception_ptr thrown)
{
  try {
    std::rethrow_exception(thrown);
  } catch (const Refused& r) {
    return {r.status, r.what()};
  } catch (const RefusedName& e) {
    return {403, e.what()};
  } catch (const WriteFailed& e) {
    return {e.error == ENOSPC || e.error == EDQUOT ? 507 : 500, e.what()};
  } catch (const site::Error& e) {
    return {422, e.what()};
  } catch (const nlohmann::json::exception& e) {
    return {400, std::string("the request is not as the editor sends it: ") + e.what()};
  } catch (const std::bad_alloc&) {
    return {507, "the server has no memory left for this request"};
  } catch (const client::Error& e) {
    return {502, e.what()};
  } catch (const std::exception& e) {
    return {502, e.what()};
  } catch (...) {
    return {500, "the server failed on this request"};
  }
}

} // namespace

void installRefusals(httplib::Server& http)
{
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr thrown) {
    const auto [status, message] = statusOf(thrown);
    // Drops headers the route had set before it threw, so they do not go out with the error.
    res.headers.clear();
    sendError(res, status, message);
  });
}

} // namespace atlasmind::web

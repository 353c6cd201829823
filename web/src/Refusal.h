// Requests the server will not act on. Routes throw; one handler installed
// on the HTTP server turns what they throw into a status and a one-line
// JSON body, so no route catches on its own.
#pragma once

#include <stdexcept>
#include <string>

namespace httplib {
class Server;
}

namespace atlasmind::web {

class Refused : public std::runtime_error
{
public:
  Refused(int httpStatus, const std::string& message) : std::runtime_error(message), status(httpStatus) {}
  int status;
};

// Statuses by kind: Refused its own, a name outside the writable directory
// 403, a site file's fault 422, malformed JSON 400, a full disk 507, a call
// to the component that failed 502, anything else 500.
void installRefusals(httplib::Server& http);

} // namespace atlasmind::web

// The secret that every write carries, which a page of another origin cannot
// read: a cookie (HttpOnly, SameSite=Strict) that the page's own GET / sets,
// naming the browser and signed with a key made at start; with --token FILE
// the cookie is only given to a browser that showed the token once
// (/?token=...), and tools may send the token itself as a bearer header.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace httplib {
struct Request;
}

namespace atlasmind::web {

class WriteSecret
{
public:
  // `token` empty: any page of this server's own origin gets the cookie.
  WriteSecret(int port, std::string token);

  bool needsToken() const { return !token_.empty(); }
  bool tokenMatches(const std::string& shown) const;

  // A Set-Cookie value naming a new browser.
  std::string newCookie() const;
  // The browser a request speaks for when it carries the secret: the id in
  // its cookie, or "token" for the bearer token; nothing otherwise.
  std::optional<std::string> browserOf(const httplib::Request& req) const;

private:
  std::string sign(const std::string& id) const;

  std::array<unsigned char, 32> key_{};
  std::string token_;
  std::string cookieName_;
};

// The token of --token FILE: its first line, at least 16 characters.
// Throws client::UsageError with the reason otherwise.
std::string readTokenFile(const std::string& path);

} // namespace atlasmind::web

/*
 * Issues and checks signed browser cookies without storing anything per browser. newCookie() draws
 * a random id and appends its signature; browserOf() later recomputes that signature from the id
 * in the request and compares. Both depend on the key the constructor draws, so cookies from an
 * earlier run no longer verify.
 */
#include "WriteSecret.h"

#include <client/Error.h>

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fstream>
#include <stdexcept>

namespace atlasmind::web {

namespace {

std::string hex(const unsigned char* bytes, std::size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += digits[bytes[i] >> 4], out += digits[bytes[i] & 15];
  return out;
}

// CRYPTO_memcmp takes the same time wherever the texts differ. The sizes are compared first, which
// also keeps it within both buffers.
bool sameText(const std::string& a, const std::string& b)
{
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of cookie `name` in the request's Cookie headers.
std::string cookieValue(const httplib::Request& req, const std::string& name)
{
  for (std::size_t k = 0; k < req.get_header_value_count("Cookie"); ++k) {
    const std::string header = req.get_header_value("Cookie", k);
    std::size_t at = 0;
    while (at < header.size()) {
      std::size_t end = header.find(';', at);
      if (end == std::string::npos) end = header.size();
      std::string pair = header.substr(at, end - at);
      pair.erase(0, pair.find_first_not_of(' '));
      // Comparing with the "=" included keeps a longer cookie name that merely starts with `name`
      // from matching. The first match wins.
      if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
      at = end + 1;
    }
  }
  return {};
}

} // namespace

// Browsers do not separate cookies by port, so the port is part of the name: servers on 8080 and
// 8081 of one host keep separate cookies.
WriteSecret::WriteSecret(int port, std::string token)
  : token_(std::move(token)), cookieName_("atlasmind-" + std::to_string(port))
{
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1)
    throw std::runtime_error("no random bytes for the server's write secret");
}

// Without a configured token this is false for every input, the empty text included.
bool WriteSecret::tokenMatches(const std::string& shown) const
{
  return needsToken() && sameText(shown, token_);
}

// HMAC-SHA256 gives 32 bytes, so the signature is 64 hex digits.
std::string WriteSecret::sign(const std::string& id) const
{
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(id.data()),
       id.size(), mac, &length);
  return hex(mac, length);
}

std::string WriteSecret::newCookie() const
{
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a browser's id");
  const std::string id = hex(bytes, sizeof bytes);
  // The id is 32 hex digits and holds no dot, so browserOf() can split the value at the first one.
  return cookieName_ + "=" + id + "." + sign(id) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string> WriteSecret::browserOf(const httplib::Request& req) const
{
  const std::string auth = req.get_header_value("Authorization");
  // A bearer token that does not match is no refusal yet; the cookie is still tried. The name
  // "token" cannot equal an issued id, which has only hex digits.
  if (needsToken() && auth.rfind("Bearer ", 0) == 0 && tokenMatches(auth.substr(7))) return std::string("token");
  const std::string value = cookieValue(req, cookieName_);
  const auto dot = value.find('.');
  // A missing cookie gives an empty value, which has no dot and ends here.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string id = value.substr(0, dot);
  if (!sameText(value.substr(dot + 1), sign(id))) return std::nullopt;
  return id;
}

std::string readTokenFile(const std::string& path)
{
  std::ifstream in(path);
  std::string token;
  if (!in || !std::getline(in, token)) throw client::UsageError("--token " + path + ": cannot read the file");
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  // Measured after trailing spaces and carriage returns are removed, so 15 characters and a "\r"
  // are too short.
  if (token.size() < 16)
    throw client::UsageError("--token " + path + ": the token (its first line) must be at least 16 characters");
  return token;
}

} // namespace atlasmind::web

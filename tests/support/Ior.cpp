/*
 * Turns a stringified reference into an IOR structure, reads or edits the addresses in its IIOP
 * profiles, and turns the structure back into hex text. Both public functions decode first; only
 * the rewriting one encodes again.
 */
#include "Ior.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/IIOP.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace peer {
namespace {

const std::string kPrefix = "IOR:";

// The hex after the prefix is a CDR encapsulation, whose first octet gives the byte order of the
// rest; "IOR:0100" yields the bytes 01 and 00.
IOP::IOR decode(const std::string& ior)
{
  if (ior.compare(0, kPrefix.size(), kPrefix) != 0) throw std::runtime_error("not a stringified reference: " + ior);
  std::vector<CORBA::Octet> bytes;
  for (std::size_t i = kPrefix.size(); i + 1 < ior.size(); i += 2)
    bytes.push_back(static_cast<CORBA::Octet>(std::stoi(ior.substr(i, 2), nullptr, 16)));
  cdrEncapsulationStream in(bytes.data(), static_cast<CORBA::ULong>(bytes.size()), 1);
  IOP::IOR decoded;
  decoded <<= in;
  return decoded;
}

std::string encode(IOP::IOR& ior)
{
  cdrEncapsulationStream out;
  ior >>= out;
  const auto* bytes = static_cast<const CORBA::Octet*>(out.bufPtr());
  std::string text = kPrefix;
  char pair[3];
  for (std::size_t i = 0; i < out.bufSize(); ++i) {
    // Two digits per byte keep the pairing that decode() relies on: 10 becomes "0a", not "a".
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

} // namespace

int iiopPort(const std::string& ior)
{
  const IOP::IOR decoded = decode(ior);
  for (CORBA::ULong i = 0; i < decoded.profiles.length(); ++i) {
    if (decoded.profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(decoded.profiles[i], body);
    return body.address.port;
  }
  throw std::runtime_error("no IIOP profile in " + ior);
}

std::string withIiopAddress(const std::string& ior, const std::string& host, int port)
{
  IOP::IOR decoded = decode(ior);
  for (CORBA::ULong i = 0; i < decoded.profiles.length(); ++i) {
    if (decoded.profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(decoded.profiles[i], body);
    if (!host.empty()) body.address.host = host.c_str();
    if (port != 0) body.address.port = static_cast<CORBA::UShort>(port);
    // Only this profile is rebuilt, in its own slot, so profiles with other tags and the order of
    // the list stay as decoded.
    IIOP::encodeProfile(body, decoded.profiles[i]);
  }
  return encode(decoded);
}

} // namespace peer

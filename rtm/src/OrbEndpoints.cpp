/*
 * Learns the ORB's published addresses by making a probe reference, turning it into its "IOR:"
 * text and decoding that text again. publishedEndpoints() drives this, endpointsOf() unpacks the
 * IIOP profiles, and addEndpoint() drops duplicates while keeping the order of first appearance.
 */
#include "OrbEndpoints.h"

#include <omniORB4/IIOP.h>

#include <algorithm>

namespace RTC {
namespace {
void addEndpoint(std::vector<std::string>& out, const char* host, unsigned port)
{
  const std::string text = std::string(host != nullptr ? host : "") + ":" + std::to_string(port);
  if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
}

// The alternate addresses of a profile: host and port in an encapsulation.
void addAlternates(std::vector<std::string>& out, const IIOP::ProfileBody& body)
{
  for (CORBA::ULong i = 0; i < body.components.length(); ++i) {
    const IOP::TaggedComponent& c = body.components[i];
    if (c.tag != IOP::TAG_ALTERNATE_IIOP_ADDRESS) continue;
    cdrEncapsulationStream in(c.component_data.get_buffer(), c.component_data.length(), 1);
    CORBA::String_var host = in.unmarshalRawString();
    CORBA::UShort port = 0;
    port <<= in;
    addEndpoint(out, host.in(), port);
  }
}

std::vector<std::string> endpointsOf(const std::string& ior)
{
  std::vector<CORBA::Octet> bytes;
  // Skips the four characters of "IOR:" and reads two hex digits per byte, so "1f" gives 31. A
  // pair that is not hex makes stoi throw, which publishedEndpoints() turns into an empty result.
  for (size_t i = 4; i + 1 < ior.size(); i += 2)
    bytes.push_back(static_cast<CORBA::Octet>(std::stoi(ior.substr(i, 2), nullptr, 16)));
  cdrEncapsulationStream in(bytes.data(), static_cast<CORBA::ULong>(bytes.size()), 1);
  IOP::IOR decoded;
  decoded <<= in;
  std::vector<std::string> out, alternates;
  for (CORBA::ULong i = 0; i < decoded.profiles.length(); ++i) {
    if (decoded.profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(decoded.profiles[i], body);
    addEndpoint(out, body.address.host, body.address.port);
    addAlternates(alternates, body);
  }
  // Alternates are gathered apart and appended only now, so that the profiles' own addresses come
  // first. Splitting at the last colon keeps an IPv6 host whole: "::1:2810" gives "::1" and 2810.
  for (const std::string& a : alternates)
    addEndpoint(out, a.substr(0, a.rfind(':')).c_str(), std::stoul(a.substr(a.rfind(':') + 1)));
  return out;
}
} // namespace

std::vector<std::string> publishedEndpoints(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa)
{
  try {
    CORBA::Object_var probe = poa->create_reference("IDL:omg.org/CORBA/Object:1.0");
    CORBA::String_var ior = orb->object_to_string(probe.in());
    return endpointsOf(ior.in());
  } catch (const CORBA::Exception&) {
    return {};
  } catch (const std::exception&) {
    return {};
  }
}
} // namespace RTC

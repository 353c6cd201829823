// The naming service as a client sees it: a tree of contexts whose bindings
// of kind "rtc" are components.
#pragma once

#include <client/Orb.h>

#include <omniORB4/Naming.hh>

#include <chrono>
#include <string>
#include <vector>

namespace atlasmind::client {

struct NamedObject
{
  std::string path; // "myhost.host_cxt/Atlasmind0.rtc"
  std::string id;   // "Atlasmind0"
  CORBA::Object_var object;
};

class NamingTree
{
public:
  // `hostPort` is "host:port" or "host" (port 2809).
  NamingTree(Orb& orb, const std::string& hostPort);

  const std::string& where() const { return where_; }
  // Every binding of kind "rtc", depth first, in the order the service lists them.
  std::vector<NamedObject> components();
  // The object bound under `path` (owned by the caller); throws Error if
  // nothing is.
  CORBA::Object_ptr resolve(const std::string& path);

private:
  void walk(CosNaming::NamingContext_ptr context, const std::string& prefix, int depth,
            std::vector<NamedObject>& found);

  std::string where_;
  CosNaming::NamingContext_var root_;
};

// "ctx.kind/Name.rtc" and back; the kind follows the last dot of a part.
CosNaming::Name toName(const std::string& path);
std::string toPath(const CosNaming::Name& name);

// The object bound as `path` in the naming service at `corbaloc`
// ("corbaloc::host:port/NameService"), asked again until it is bound or
// `timeout` has passed (a component binds its name some time after its
// process starts). Owned by the caller.
CORBA::Object_ptr resolveWhenBound(Orb& orb, const std::string& corbaloc, const std::string& path,
                                   std::chrono::milliseconds timeout);

// A component, or one of its ports, named with its naming service:
// "/127.0.0.1:2809/myhost.host_cxt/Atlasmind0.rtc:persons". The address may
// leave out the port (2809), the name its .rtc kind, and the whole the port.
struct ComponentAddress
{
  std::string namingService; // "127.0.0.1:2809"
  std::string path;          // "myhost.host_cxt/Atlasmind0.rtc"
  std::string port;          // "persons", or empty
};

// Whether `text` is in the addressed form, i.e. starts with a slash.
bool isComponentAddress(const std::string& text);
// Throws UsageError, saying what is missing, for text not in that form.
ComponentAddress parseComponentAddress(const std::string& text);

} // namespace atlasmind::client

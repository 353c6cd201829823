// The naming service as the tool sees it: a tree of contexts whose bindings
// of kind "rtc" are components.
#pragma once

#include "Orb.h"

#include <omniORB4/Naming.hh>

#include <string>
#include <vector>

namespace atlasmind::tools {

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
  // The object bound under `path`; throws ToolError if nothing is.
  CORBA::Object_ptr resolve(const std::string& path);

private:
  void walk(CosNaming::NamingContext_ptr context, const std::string& prefix, int depth,
            std::vector<NamedObject>& found);

  std::string where_;
  CosNaming::NamingContext_var root_;
};

CosNaming::Name toName(const std::string& path);
std::string toPath(const CosNaming::Name& name);

} // namespace atlasmind::tools

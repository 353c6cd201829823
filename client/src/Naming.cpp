/*
 * Finds components through a CORBA naming service and converts between its structured names and
 * slash-separated paths. NamingTree connects to the root context when it is built; components()
 * then walks the tree from there, while resolve() looks up one path directly. resolveWhenBound
 * works without a NamingTree and retries, for names that are still to appear. Component addresses
 * typed by a user are split into naming service, path and port as plain text, with no remote call.
 */
#include <client/Naming.h>

#include <client/Error.h>

#include <thread>

namespace atlasmind::client {

namespace {

std::string component(const CosNaming::NameComponent& c)
{
  std::string s = c.id.in();
  // The dot is written only before a non-empty kind: id "Foo0" with kind "rtc" gives "Foo0.rtc",
  // with no kind just "Foo0".
  if (c.kind.in()[0] != '\0') s += std::string(".") + c.kind.in();
  return s;
}

// Bounds the recursion in walk, which would otherwise not end when contexts are bound in a cycle.
// The root is depth 0, so contexts down to depth 7 are listed.
constexpr int maxDepth = 8;

} // namespace

// Splits at slashes and drops empty parts, so "/ctx//Foo0.rtc" gives two components: id "ctx"
// without a kind, then id "Foo0" with kind "rtc". An empty path gives a name of length 0.
CosNaming::Name toName(const std::string& path)
{
  CosNaming::Name name;
  std::size_t begin = 0;
  // When no slash is left, end becomes the size and begin then passes it, which ends the loop
  // after the last part.
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(begin, end - begin);
    if (!part.empty()) {
      // The kind follows the last dot, as the middleware binds names.
      const std::size_t dot = part.rfind('.');
      name.length(name.length() + 1);
      auto& c = name[name.length() - 1];
      c.id = CORBA::string_dup(dot == std::string::npos ? part.c_str() : part.substr(0, dot).c_str());
      c.kind = CORBA::string_dup(dot == std::string::npos ? "" : part.substr(dot + 1).c_str());
    }
    begin = end + 1;
  }
  return name;
}

std::string toPath(const CosNaming::Name& name)
{
  std::string s;
  for (CORBA::ULong i = 0; i < name.length(); ++i) s += (i ? "/" : "") + component(name[i]);
  return s;
}

NamingTree::NamingTree(Orb& orb, const std::string& hostPort)
  : where_(hostPort.find(':') == std::string::npos ? hostPort + ":2809" : hostPort)
{
  // where_ already has its port here: "localhost" has become "localhost:2809".
  const std::string loc = "corbaloc::" + where_ + "/NameService";
  try {
    CORBA::Object_var obj = orb.orb()->string_to_object(loc.c_str());
    // _narrow may have to ask the remote object for its type, so an unreachable service can show
    // up here as a system exception, while an object of another type gives nil and is caught
    // below.
    root_ = CosNaming::NamingContext::_narrow(obj);
  } catch (const CORBA::BAD_PARAM&) {
    throw UsageError("'" + hostPort + "' is not a naming service address; write host:port");
  } catch (const CORBA::SystemException& e) {
    throw Error("no naming service answers at " + where_ + ": " + describe(e));
  }
  if (CORBA::is_nil(root_)) throw Error("the object at " + loc + " is not a naming context");
}

// Appends the components below context to found, depth first. Errors from a child context are
// caught at its binding, so one dead branch does not stop the listing; those from listing the root
// reach components().
void NamingTree::walk(CosNaming::NamingContext_ptr context, const std::string& prefix, int depth,
                      std::vector<NamedObject>& found)
{
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var rest;
  // The service returns at most 1000 bindings directly and hands out an iterator for the rest;
  // both are gathered before any binding is followed.
  context->list(1000, list.out(), rest.out());
  std::vector<CosNaming::Binding> bindings(list->length());
  for (CORBA::ULong i = 0; i < list->length(); ++i) bindings[i] = list[i];
  if (!CORBA::is_nil(rest)) {
    CosNaming::BindingList_var more;
    while (rest->next_n(1000, more.out()))
      for (CORBA::ULong i = 0; i < more->length(); ++i) bindings.push_back(more[i]);
    try {
      rest->destroy();
    } catch (const CORBA::Exception&) {
      // The iterator goes away with the service's own clean-up.
    }
  }
  for (const auto& b : bindings) {
    if (b.binding_name.length() == 0) continue;
    const auto& last = b.binding_name[b.binding_name.length() - 1];
    const std::string path = prefix + component(last);
    if (b.binding_type == CosNaming::ncontext) {
      if (depth + 1 >= maxDepth) continue;
      try {
        CORBA::Object_var obj = context->resolve(b.binding_name);
        CosNaming::NamingContext_var child = CosNaming::NamingContext::_narrow(obj);
        if (!CORBA::is_nil(child)) walk(child, path + "/", depth + 1, found);
      } catch (const CORBA::Exception&) {
        // A context that vanished or lives in a service that is gone.
      }
    } else if (std::string(last.kind.in()) == "rtc") {
      NamedObject named;
      named.path = path;
      named.id = last.id.in();
      // A binding that cannot be resolved is left out, so the entries in found were resolved
      // without an exception.
      try {
        named.object = context->resolve(b.binding_name);
      } catch (const CORBA::Exception&) {
        continue;
      }
      found.push_back(std::move(named));
    }
  }
}

std::vector<NamedObject> NamingTree::components()
{
  std::vector<NamedObject> found;
  try {
    walk(root_, "", 0, found);
  } catch (const CORBA::SystemException& e) {
    throw Error("cannot list the naming service at " + where_ + ": " + describe(e));
  }
  return found;
}

// The caller owns the returned reference. An ill-formed name counts as a usage error, a
// well-formed one that is not bound as an ordinary error.
CORBA::Object_ptr NamingTree::resolve(const std::string& path)
{
  try {
    return root_->resolve(toName(path));
  } catch (const CosNaming::NamingContext::NotFound&) {
    throw Error("nothing is bound as " + path + " in the naming service at " + where_);
  } catch (const CosNaming::NamingContext::InvalidName&) {
    throw UsageError("'" + path + "' is not a valid name");
  } catch (const CORBA::Exception& e) {
    throw Error("cannot resolve " + path + " in the naming service at " + where_ + ": " + describe(e));
  }
}

CORBA::Object_ptr resolveWhenBound(Orb& orb, const std::string& corbaloc, const std::string& path,
                                   std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string lastError = "not bound";
  for (;;) {
    try {
      // The root context is looked up anew on each attempt, so the naming service itself may also
      // start late.
      CORBA::Object_var obj = orb.orb()->string_to_object(corbaloc.c_str());
      CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
      return root->resolve(toName(path));
    } catch (const CORBA::Exception& e) {
      lastError = e._name();
    }
    // Checked after an attempt, so even a zero timeout tries once.
    if (std::chrono::steady_clock::now() > deadline)
      throw Error("could not resolve " + path + " at " + corbaloc + ": " + lastError);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool isComponentAddress(const std::string& text)
{
  return !text.empty() && text[0] == '/';
}

// "/localhost/ctx/Foo0:out" gives namingService "localhost:2809", path "ctx/Foo0.rtc" and port
// "out". Without a colon in the last part, port stays empty.
ComponentAddress parseComponentAddress(const std::string& text)
{
  // Throws on each call; the declared return type just lets the checks below write "return
  // fail(...)".
  const auto fail = [&](const std::string& why) -> ComponentAddress {
    throw UsageError("'" + text + "' is not a component address (/host:port/context/Name.rtc[:port]): " + why);
  };
  if (!isComponentAddress(text)) return fail("it does not start with /");
  const std::size_t slash = text.find('/', 1);
  ComponentAddress address;
  address.namingService = text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  if (address.namingService.empty()) return fail("no naming service address");
  if (address.namingService.find(':') == std::string::npos) address.namingService += ":2809";
  if (address.namingService.front() == ':' || address.namingService.back() == ':')
    return fail("the naming service address lacks its host or its port");
  if (slash == std::string::npos || slash + 1 == text.size()) return fail("no component name");
  address.path = text.substr(slash + 1);
  // Only the last part can name a port, after the component's kind.
  const std::size_t last = address.path.rfind('/');
  const std::size_t colon = address.path.find(':', last == std::string::npos ? 0 : last);
  if (colon != std::string::npos) {
    address.port = address.path.substr(colon + 1);
    address.path.erase(colon);
    if (address.port.empty()) return fail("no port name after the colon");
  }
  // Checked again because removing the port can leave nothing behind: "ctx/:out" has become
  // "ctx/".
  if (address.path.empty() || address.path.back() == '/') return fail("no component name");
  const std::size_t nameStart = address.path.rfind('/') == std::string::npos ? 0 : address.path.rfind('/') + 1;
  // Only a dot after the last slash counts as a kind, so "ctx.d/Foo0" still gets ".rtc".
  if (address.path.find('.', nameStart) == std::string::npos) address.path += ".rtc";
  return address;
}

} // namespace atlasmind::client

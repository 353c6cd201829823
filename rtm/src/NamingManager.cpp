/*
 * Keeps a list of named CORBA objects bound in several name servers. Callers only edit the list
 * and wake a background thread; its ticks connect to the servers and do the binding, so adding a
 * name does not wait for the network, whereas removing one calls the servers directly. m_mutex
 * guards the list and the flags, m_callMutex the servers and the calls to them, and the two are
 * not held at the same time. Shutting down stops the thread first and then takes the remaining
 * names out of the servers.
 */
#include <rtm/NamingManager.h>
#include <rtm/SystemLogger.h>
#include <coil/stringutil.h>

#include <chrono>

namespace RTC {
namespace {
// Calls to a name server (including connecting to it) give up after
// this long, so that an unreachable host cannot stall the caller.
const CORBA::ULong kCallTimeoutMs = 3000;

std::string describe(const CORBA::Exception& e)
{
  return e._name();
}
} // namespace

NamingManager::NamingManager(CORBA::ORB_ptr orb, const std::vector<std::string>& servers, double interval, bool update,
                             bool rebind)
  : m_orb(CORBA::ORB::_duplicate(orb)), m_interval(interval), m_update(update), m_rebind(rebind)
{
  for (const std::string& address : servers) {
    Server server;
    server.address = address;
    m_servers.push_back(std::move(server));
  }
  // The thread starts last, once m_servers is filled, because it walks that list at once. Without
  // servers there is nothing to serve and no thread is started.
  if (!m_servers.empty()) m_thread = std::thread(&NamingManager::run, this);
}

NamingManager::~NamingManager()
{
  shutdown();
}

// Splits at slashes, ignoring empty parts, and splits each part at its last dot into id and kind.
// For example "/a.ctx//b.c.rtc" gives (a, ctx) and (b.c, rtc); a part without a dot gets an empty
// kind. An empty string or "/" gives a name of length 0, which bindRecursive ignores.
CosNaming::Name NamingManager::toName(const std::string& name)
{
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);

  CosNaming::Name result;
  result.length(static_cast<CORBA::ULong>(parts.size()));
  for (CORBA::ULong i = 0; i < result.length(); ++i) {
    const std::string& p = parts[i];
    const size_t dot = p.rfind('.');
    if (dot == std::string::npos) {
      result[i].id = CORBA::string_dup(p.c_str());
      result[i].kind = CORBA::string_dup("");
    } else {
      result[i].id = CORBA::string_dup(p.substr(0, dot).c_str());
      result[i].kind = CORBA::string_dup(p.substr(dot + 1).c_str());
    }
  }
  return result;
}

void NamingManager::bindObject(const std::string& name, CORBA::Object_ptr obj)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_quit) return;
  Entry entry;
  entry.name = name;
  entry.object = CORBA::Object::_duplicate(obj);
  m_entries.push_back(std::move(entry));
  // The flag stays set until run picks it up, so a name added while a tick is in progress is not
  // missed: the next wait returns at once.
  m_newNames = true;
  m_cond.notify_all();
}

void NamingManager::unbindObject(const std::string& name)
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The entry goes before the servers are called, so that a tick copying the list from here on
    // no longer binds it. Duplicates of the name go too.
    for (auto it = m_entries.begin(); it != m_entries.end();) it = it->name == name ? m_entries.erase(it) : it + 1;
  }
  const CosNaming::Name cname = toName(name);
  std::lock_guard<std::mutex> calls(m_callMutex);
  for (Server& server : m_servers) {
    if (CORBA::is_nil(server.context)) continue;
    try {
      server.context->unbind(cname);
    } catch (const CosNaming::NamingContext::NotFound&) {
      // Already gone (server restarted without its data, or someone else).
    } catch (const CORBA::Exception& e) {
      Logger::problem("could not unbind " + name + " from name server " + server.address + ": " + describe(e));
    }
  }
}

void NamingManager::shutdown()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
    m_cond.notify_all();
  }
  // Joined before unbinding, since a tick still in progress could otherwise bind the names again.
  // The wait lasts until the calls of that tick have ended.
  if (m_thread.joinable()) m_thread.join();

  // Names are copied because unbindObject erases from m_entries and locks m_mutex itself. A second
  // shutdown finds no thread and no names left.
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_entries) names.push_back(e.name);
  }
  for (const std::string& name : names) unbindObject(name);
  std::lock_guard<std::mutex> calls(m_callMutex);
  for (Server& server : m_servers) server.context = CosNaming::NamingContext::_nil();
}

void NamingManager::run()
{
  tick(true);
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_quit) {
    // Without periodic updates the thread sleeps until a name is added or shutdown is called, so
    // an unreachable server is then tried again only when a name is added.
    const bool periodic = m_update && m_interval > 0.0;
    auto woken = [this] { return m_quit || m_newNames; };
    if (periodic)
      m_cond.wait_for(lock, std::chrono::duration<double>(m_interval), woken);
    else
      m_cond.wait(lock, woken);
    if (m_quit) break;
    const bool names = m_newNames;
    m_newNames = false;
    // tick locks m_mutex itself and makes slow remote calls, so the lock must be released around
    // it.
    lock.unlock();
    tick(names);
    lock.lock();
  }
}

bool NamingManager::connect(Server& server)
{
  try {
    const std::string loc = "corbaloc::" + server.address + "/NameService";
    CORBA::Object_var obj = m_orb->string_to_object(loc.c_str());
    omniORB::setClientCallTimeout(obj, kCallTimeoutMs);
    server.context = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(server.context)) throw CORBA::OBJECT_NOT_EXIST();
    // The narrowed reference is a new one, without the time-out of obj.
    omniORB::setClientCallTimeout(server.context, kCallTimeoutMs);
    server.reported = false;
    return true;
  } catch (const CORBA::Exception& e) {
    server.context = CosNaming::NamingContext::_nil();
    // One report per outage: the flag is cleared only by a successful connection, so retries stay
    // silent.
    if (!server.reported) {
      Logger::problem("name server " + server.address + " unreachable (" + describe(e) + ")" +
                      (m_update && m_interval > 0.0 ? "; retrying every " + coil::otos(m_interval) + " s" : ""));
      server.reported = true;
    }
    return false;
  }
}

void NamingManager::tick(bool names_changed)
{
  std::vector<std::pair<std::string, CORBA::Object_var>> entries;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quit) return;
    // Works on a duplicated list, so that m_mutex is free during the remote calls.
    for (const Entry& e : m_entries) entries.emplace_back(e.name, CORBA::Object::_duplicate(e.object));
  }
  std::lock_guard<std::mutex> calls(m_callMutex);
  for (Server& server : m_servers) {
    bool bind_all = false;
    if (CORBA::is_nil(server.context)) {
      bind_all = connect(server);
    } else {
      bool alive = true;
      // Without m_update an existing context is taken to be alive, and a lost server shows only
      // when a bind fails.
      if (m_update) {
        try {
          alive = !server.context->_non_existent();
        } catch (const CORBA::Exception&) {
          alive = false;
        }
      }
      if (!alive) {
        server.context = CosNaming::NamingContext::_nil();
        bind_all = connect(server); // a restarted server needs the names again
      } else {
        bind_all = names_changed || m_rebind;
      }
    }
    if (!bind_all) continue;
    for (const auto& entry : entries) {
      try {
        bindRecursive(server.context, toName(entry.first), entry.second);
      } catch (const CORBA::Exception& e) {
        Logger::problem("could not bind " + entry.first + " in name server " + server.address + ": " + describe(e));
        // A system exception points at the connection, so the context is dropped and the next tick
        // reconnects and binds everything. A naming exception concerns this one name, and the
        // others are still tried.
        if (dynamic_cast<const CORBA::SystemException*>(&e) != nullptr) {
          server.context = CosNaming::NamingContext::_nil();
          break;
        }
      }
    }
  }
}

void NamingManager::bindRecursive(CosNaming::NamingContext_ptr root, const CosNaming::Name& name, CORBA::Object_ptr obj)
{
  if (name.length() == 0) return;
  CosNaming::NamingContext_var context = CosNaming::NamingContext::_duplicate(root);
  // Visits all components but the last, creating each context or entering the one already there.
  // For a/b/c it walks a and b; a single component binds directly in the root.
  for (CORBA::ULong i = 0; i + 1 < name.length(); ++i) {
    CosNaming::Name part;
    part.length(1);
    part[0] = name[i];
    CosNaming::NamingContext_var next;
    try {
      next = context->bind_new_context(part);
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
      CORBA::Object_var existing = context->resolve(part);
      next = CosNaming::NamingContext::_narrow(existing);
      // The name is taken by something that is not a context. tick logs this user exception and
      // keeps the connection.
      if (CORBA::is_nil(next)) throw CosNaming::NamingContext::NotFound();
    }
    omniORB::setClientCallTimeout(next, kCallTimeoutMs);
    context = next;
  }
  CosNaming::Name last;
  last.length(1);
  last[0] = name[name.length() - 1];
  // rebind replaces an existing binding, so repeated ticks do not fail on names bound earlier.
  context->rebind(last, obj);
}
} // namespace RTC

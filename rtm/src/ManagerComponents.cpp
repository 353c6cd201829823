// The manager's component side: factories, creation with the component's
// configuration, the registry of live components, and the start-up lists
// (precreate, preconnect, preactivation).
#include <rtm/Manager.h>
#include <rtm/NamingManager.h>
#include <rtm/PortNVList.h>
#include <rtm/RTObject.h>
#include <rtm/SystemLogger.h>
#include <coil/stringutil.h>

#include <cstdlib>
#include <fstream>

namespace RTC {
namespace {
// Keys of the manager configuration every component inherits.
const char* const kInheritedKeys[] = {"config.version",
                                      "openrtm",
                                      "os",
                                      "corba.endpoint",
                                      "corba.endpoints",
                                      "corba.id",
                                      "exec_cxt.periodic.type",
                                      "exec_cxt.periodic.rate",
                                      "exec_cxt.evdriven.type",
                                      "logger.enable",
                                      "logger.log_level",
                                      "naming.enable",
                                      "naming.type",
                                      "naming.formats",
                                      "manager.instance_name",
                                      nullptr};

// Calls fn(key, value) for each "key=value" of "key=value&key=value",
// both trimmed; parts without '=' are skipped.
template <typename Fn>
void forEachPair(const std::string& text, Fn fn)
{
  for (const std::string& pair : coil::split(text, "&", true)) {
    // Only the first '=' splits, so a value may itself contain '='; "a = b=c" gives key "a" and
    // value "b=c".
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    fn(coil::eraseBothEndsBlank(pair.substr(0, eq)), coil::eraseBothEndsBlank(pair.substr(eq + 1)));
  }
}

// "Type?key=value&key=value" -> type and properties.
bool parseComponentArgs(const std::string& args, std::string& type, coil::Properties& prop)
{
  // Without a '?', find gives npos and substr(0, npos) takes the whole text, so "ConsoleIn" alone
  // is a valid request with no properties. A blank type is the one input refused.
  const size_t q = args.find('?');
  type = coil::eraseBothEndsBlank(args.substr(0, q));
  if (type.empty()) return false;
  if (q == std::string::npos) return true;
  forEachPair(args.substr(q + 1), [&](const std::string& key, const std::string& value) {
    if (!key.empty()) prop.setProperty(key, value);
  });
  return true;
}

// A missing file is logged together with the configuration key that named it, and false tells
// configureComponent not to record that file as used.
bool loadFile(const std::string& file, coil::Properties& prop, const std::string& key)
{
  std::ifstream in(file);
  if (!in) {
    Logger::problem("configuration file " + file + " (" + key + ") not found");
    return false;
  }
  prop.load(in);
  return true;
}

// Merges the contents of the node, not the node itself, so the path is dropped: for node
// "cat.Type", the key "cat.Type.rate" arrives in the target as "rate". An absent node changes
// nothing.
void mergeNode(coil::Properties& to, const coil::Properties& from, const std::string& node)
{
  if (const coil::Properties* n = from.findNode(node)) to << *n;
}
} // namespace

// Expands a naming format for one component (%n, %t, %m, %v, %V, %c, %i,
// %N, %h, %M, %p, %%, ${VAR}, $(VAR)).
static std::string formatName(const std::string& format, const coil::Properties& comp, const coil::Properties& config)
{
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A '%' at the very end of the format has no specifier after it, so it fails this test and is
    // copied as it stands.
    if (c == '%' && i + 1 < format.size()) {
      const char s = format[++i];
      switch (s) {
      case 'n': out += comp["instance_name"]; break;
      case 't':
      case 'm': out += comp["type_name"]; break;
      case 'v': out += comp["version"]; break;
      case 'V': out += comp["vendor"]; break;
      case 'c': out += comp["category"]; break;
      case 'i': out += comp["implementation_id"]; break;
      case 'N': {
        const std::string inst = comp["instance_name"];
        const std::string impl = comp["implementation_id"];
        // Drops the leading implementation id so that only the suffix remains: "ConsoleIn0" with
        // id "ConsoleIn" gives "0". A name that does not start with the id is used whole.
        out += inst.compare(0, impl.size(), impl) == 0 ? inst.substr(impl.size()) : inst;
        break;
      }
      case 'h': out += config["os.hostname"]; break;
      case 'M': out += config["manager.name"]; break;
      case 'p': out += config["manager.pid"]; break;
      case '%': out += '%'; break;
      default:
        // An unknown specifier is kept with its '%', so "%z" comes out unchanged.
        out += '%';
        out += s;
        break;
      }
      continue;
    }
    if (c == '$' && i + 1 < format.size() && (format[i + 1] == '{' || format[i + 1] == '(')) {
      const char close = format[i + 1] == '{' ? '}' : ')';
      const size_t end = format.find(close, i + 2);
      // With no closing bracket the '$' is copied literally and scanning goes on from the next
      // character. With one, the whole reference is consumed, and an unset variable adds nothing.
      if (end != std::string::npos) {
        const char* value = std::getenv(format.substr(i + 2, end - i - 2).c_str());
        if (value != nullptr) out += value;
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// The implementation id is the key that reserveInstance later looks up as the component type. A
// second registration under the same id is refused and the first stays in place. The profile is
// copied, so later changes to the caller's object have no effect here.
bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy)
{
  const std::string id = profile["implementation_id"];
  if (id.empty() || create == nullptr || destroy == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_factories.count(id) != 0) return false;
  std::unique_ptr<Factory> f(new Factory);
  f->profile = profile;
  f->create = create;
  f->destroy = destroy;
  m_factories[id] = std::move(f);
  return true;
}

// Returns copies made under the lock, so the caller can read them without holding it.
std::vector<coil::Properties> Manager::getFactoryProfiles()
{
  std::vector<coil::Properties> out;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& f : m_factories) out.push_back(f.second->profile);
  return out;
}

// Under the manager's lock: the factory of `type`, the component's
// properties, and its instance name, whose number is taken until released.
bool Manager::reserveInstance(const std::string& type, coil::Properties& arg_prop, Factory*& factory,
                              coil::Properties& prop, int& number, std::string& instance)
{
  // One lock spans the limit check, the search for a number and its insertion, so two threads
  // creating the same type cannot be given the same number.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_shutdownRequested) return false;
  auto it = m_factories.find(type);
  if (it == m_factories.end()) {
    Logger::problem("createComponent: no factory registered for type \"" + type + "\"");
    return false;
  }
  factory = it->second.get();
  // A max_instance that is zero, negative or does not parse as a number means no limit.
  long max_instance = 0;
  if (coil::stringTo(max_instance, factory->profile["max_instance"].c_str()) && max_instance > 0 &&
      static_cast<long>(factory->numbers.size()) >= max_instance) {
    Logger::problem("createComponent: type \"" + type + "\" allows only " + coil::otos(max_instance) + " instance(s)");
    return false;
  }
  prop = factory->profile;
  for (int i = 0; kInheritedKeys[i] != nullptr; ++i) {
    const coil::Properties* node = m_config.findNode(kInheritedKeys[i]);
    if (node == nullptr) continue;
    // The value is put back under its full key before merging. Merging the found node directly
    // would drop the path, so "naming.formats" would not land where registerNames reads it.
    coil::Properties wrapped;
    wrapped.getNode(kInheritedKeys[i]) = *node;
    prop << wrapped;
  }
  // Merged last, so creation arguments win over the inherited manager keys, which in turn win over
  // the factory profile.
  prop << arg_prop;

  // The instance name: the type name and the lowest free number, unless
  // the creation arguments name it.
  instance = arg_prop["instance_name"];
  if (instance.empty()) {
    // Numbers freed by finalized components are used again: with 0 and 2 taken, the loop stops at
    // 1 and type "ConsoleIn" yields "ConsoleIn1".
    number = 0;
    while (factory->numbers.count(number) != 0) ++number;
    instance = prop.getProperty("type_name", type) + coil::otos(number);
  }
  // Finalized components stay in the list until destroyComponents, so they are passed over here
  // and their names can be given out again.
  for (const Component& c : m_components) {
    if (!c.finalized && c.comp->getInstanceName() == instance) {
      Logger::problem("createComponent: a component named \"" + instance + "\" exists already");
      return false;
    }
  }
  // Taken only after every check has passed, so a false return leaves nothing to release. For a
  // name given by the caller, number is still the -1 set in createComponent and no number is
  // taken.
  if (number >= 0) factory->numbers.insert(number);
  prop.setProperty("instance_name", instance);
  return true;
}

// Works in stages: parse, reserve a name, create, configure, initialize, bind names, then list the
// component. Each failure undoes the stages before it and returns null. The factory and component
// calls run without m_mutex, which is not recursive, so component code may call manager methods
// that lock it.
RTObject_impl* Manager::createComponent(const char* comp_args)
{
  const std::string args = comp_args != nullptr ? comp_args : "";
  std::string type;
  coil::Properties arg_prop;
  if (!parseComponentArgs(args, type, arg_prop)) {
    Logger::problem("createComponent: no component type in \"" + args + "\"");
    return nullptr;
  }

  Factory* factory = nullptr;
  coil::Properties prop;
  int number = -1;
  std::string instance;
  if (!reserveInstance(type, arg_prop, factory, prop, number, instance)) return nullptr;

  // Gives the reserved number back on the failure paths; once creation succeeds, notifyFinalized
  // does this instead.
  auto release = [&] {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (number >= 0) factory->numbers.erase(number);
  };

  RTObject_impl* comp = nullptr;
  try {
    comp = factory->create(this);
  } catch (...) {
    // An exception from the factory is handled like a null result, so the reserved number is still
    // released.
    comp = nullptr;
  }
  if (comp == nullptr) {
    Logger::problem("createComponent: the factory of \"" + type + "\" created nothing");
    release();
    return nullptr;
  }

  // The properties must be in place before initialize(), so that the component starts with its
  // final configuration.
  comp->setProperties(prop);
  configureComponent(comp, prop);

  ReturnCode_t ret = RTC_ERROR;
  try {
    ret = comp->initialize();
  } catch (...) {
    ret = RTC_ERROR;
  }
  if (ret != RTC_OK) {
    Logger::problem("component " + instance + " failed to initialize (" + toString(ret) + ")");
    // The object is destroyed before its number is released, so a new component cannot take the
    // number while the failed one still exists.
    factory->destroy(comp);
    release();
    return nullptr;
  }

  Component entry;
  entry.comp = comp;
  entry.factory = factory;
  entry.number = number;
  // Must come before the push_back: it fills entry.names, and the list stores a copy of the entry.
  // notifyFinalized unbinds from that copy.
  registerNames(entry);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_components.push_back(entry);
  }
  return comp;
}

// The component's own configuration, over what it already has: the type
// file, <category>.<type_name>.* keys, the instance file, then
// <category>.<instance_name>.* keys of the manager configuration.
bool Manager::configureComponent(RTObject_impl* comp, coil::Properties& prop)
{
  // Later sources override earlier ones. If the type file sets rate=10, the type keys rate=20 and
  // the instance keys rate=50, the component gets 50; without the instance key it gets 20.
  const std::string category = prop["category"];
  const std::string type_name = prop["type_name"];
  const std::string instance = prop["instance_name"];
  coil::Properties conf;
  std::string used_file;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string type_key = category + "." + type_name;
    const std::string inst_key = category + "." + instance;
    const std::string type_file = m_config[type_key + ".config_file"];
    const std::string inst_file = m_config[inst_key + ".config_file"];
    if (!type_file.empty() && loadFile(type_file, conf, type_key + ".config_file")) used_file = type_file;
    // An empty category or name would make a key such as ".ConsoleIn", so the merge is skipped.
    if (!category.empty() && !type_name.empty()) mergeNode(conf, m_config, type_key);
    if (!inst_file.empty()) {
      // Loaded into its own set and then merged, which puts the instance file above both the type
      // file and the type keys already in conf.
      coil::Properties file_prop;
      if (loadFile(inst_file, file_prop, inst_key + ".config_file")) {
        conf << file_prop;
        used_file = inst_file;
      }
    }
    if (!category.empty() && !instance.empty()) mergeNode(conf, m_config, inst_key);
  }
  // The merged nodes bring along their own config_file entries. They are removed so that the
  // property names only a file that was really loaded, the instance file if both were. The
  // detached node belongs to this code, and deleting null is harmless.
  delete conf.removeNode("config_file");
  if (!used_file.empty()) conf.setProperty("config_file", used_file);
  // The name stays the one given at creation.
  conf.setProperty("instance_name", instance);
  prop << conf;
  comp->setProperties(conf);
  return true;
}

// The expanded names are published as "naming.names" even when naming is off. entry.names is
// filled only when they are also bound, so notifyFinalized unbinds nothing that was never bound.
// As an example, "%n.rtc" for instance "ConsoleIn0" gives "ConsoleIn0.rtc".
void Manager::registerNames(Component& entry)
{
  coil::Properties& props = entry.comp->getProperties();
  std::vector<std::string> names;
  for (const std::string& format : coil::split(props["naming.formats"], ",", true))
    names.push_back(formatName(format, props, m_config));
  coil::Properties update;
  update.setProperty("naming.names", coil::flatten(names, ","));
  entry.comp->setProperties(update);
  if (!coil::toBool(props["naming.enable"], true) || !m_naming) return;
  entry.names = names;
  // The _var holder releases the reference when the function returns.
  RTObject_var ref = entry.comp->getObjRef();
  for (const std::string& name : names) m_naming->bindObject(name, ref);
}

// A snapshot of the components not yet finalized. Callers loop over it without the lock, so a
// component they call can come back into the manager, for instance through notifyFinalized,
// without deadlock.
std::vector<RTObject_impl*> Manager::getComponents()
{
  std::vector<RTObject_impl*> out;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const Component& c : m_components)
    if (!c.finalized) out.push_back(c.comp);
  return out;
}

// The component stays owned by the manager; callers must not delete the result. A finalized
// component is not found, even though its object still exists until destroyComponents.
RTObject_impl* Manager::getComponent(const char* instance_name)
{
  if (instance_name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const Component& c : m_components)
    if (!c.finalized && std::string(c.comp->getInstanceName()) == instance_name) return c.comp;
  return nullptr;
}

// Marks the component finalized, frees its number and takes its names out under the lock, then
// unbinds them and possibly shuts down with the lock released. A repeated call for the same
// component, or one for an unknown component, finds no open entry and returns without effect.
void Manager::notifyFinalized(RTObject_impl* comp)
{
  std::vector<std::string> names;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool found = false;
    for (Component& c : m_components) {
      if (c.comp != comp || c.finalized) continue;
      c.finalized = true;
      // Moves the names out of the entry so that the naming calls below can run without the lock.
      names.swap(c.names);
      if (c.number >= 0 && c.factory != nullptr) c.factory->numbers.erase(c.number);
      found = true;
    }
    if (!found) return;
    // Stays true only if no listed component is still open: with two components, the first to
    // finalize leaves it false and the second triggers the shutdown.
    last = true;
    for (const Component& c : m_components)
      if (!c.finalized) last = false;
  }
  if (m_naming)
    for (const std::string& name : names) m_naming->unbindObject(name);
  // The component object itself is destroyed at shutdown, once no call can
  // reach it any more.
  if (last && coil::toBool(m_config["manager.shutdown_on_nortcs"], true)) shutdown();
}

// Like notifyFinalized, but a component that has merely begun to exit counts as gone too. When
// none is left running, it arms the shutdown limit rather than shutting down.
void Manager::notifyExiting(RTObject_impl* comp)
{
  bool last = true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Component& c : m_components) {
      // Set before the test on the next line, so the component making the call does not count
      // itself as still running.
      if (c.comp == comp) c.exiting = true;
      if (!c.finalized && !c.exiting) last = false;
    }
  }
  if (last && coil::toBool(m_config["manager.shutdown_on_nortcs"], true)) armShutdownLimit();
}

// Works on the snapshot from getComponents, so the list may change while components exit. One that
// throws is logged and the others are still told to exit.
void Manager::shutdownComponents()
{
  for (RTObject_impl* comp : getComponents()) {
    try {
      comp->exit();
    } catch (...) {
      Logger::problem(std::string("component ") + comp->getInstanceName() + " failed to exit");
    }
  }
}

void Manager::destroyComponents()
{
  std::vector<Component> components;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Empties the shared list in one step, so lookups find nothing from here on and the delete
    // functions run without the lock. The swapped list includes finalized components, whose
    // objects were kept until now.
    components.swap(m_components);
  }
  for (Component& entry : components) {
    try {
      // Each object goes back to the factory that created it, so the factories must still exist at
      // this point.
      entry.factory->destroy(entry.comp);
    } catch (...) {
      Logger::problem("a component's delete function failed");
    }
  }
}

void Manager::precreateComponents()
{
  // Components are created in list order, each entry in the form createComponent takes, such as
  // "ConsoleIn?instance_name=in0". A failure is logged and the remaining entries are still tried.
  for (const std::string& args : coil::split(m_config["manager.components.precreate"], ",", true))
    if (createComponent(args.c_str()) == nullptr)
      Logger::problem("manager.components.precreate: could not create \"" + args + "\"");
}

namespace {
// The text before the first dot selects the component, and the whole text must then equal the
// port's profile name: "Comp0.out" looks in Comp0 for a port named "Comp0.out". The caller owns
// the returned reference; nil means that the component or port was not found.
PortService_ptr findPort(Manager& manager, const std::string& full_name)
{
  const size_t dot = full_name.find('.');
  if (dot == std::string::npos) return PortService::_nil();
  RTObject_impl* comp = manager.getComponent(full_name.substr(0, dot).c_str());
  if (comp == nullptr) return PortService::_nil();
  PortServiceList_var ports = comp->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    PortProfile_var prof = ports[i]->get_port_profile();
    if (full_name == static_cast<const char*>(prof->name)) return PortService::_duplicate(ports[i]);
  }
  return PortService::_nil();
}
} // namespace

// Entries "Comp0.out:Comp1.in(key=value&key=value)", comma-separated; each
// key becomes "dataport.<key>"; connect() is called on the first port.
void Manager::preconnectComponents()
{
  // Ports are looked up on live components, so this has to run after precreateComponents if it
  // names components from that list.
  const std::string list = m_config["manager.components.preconnect"];
  if (list.empty()) return;
  for (const std::string& entry : coil::split(list, ",", true)) {
    std::string ports_part = entry, params;
    const size_t open = entry.find('(');
    if (open != std::string::npos) {
      const size_t close = entry.find(')', open);
      // A missing ')' is tolerated: the parameters then run to the end of the entry.
      params = entry.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
      ports_part = entry.substr(0, open);
    }
    const std::vector<std::string> names = coil::split(ports_part, ":", true);
    // More than two ports are allowed; all of them go into one connector profile.
    if (names.size() < 2) {
      Logger::problem("manager.components.preconnect: \"" + entry + "\" names fewer than two ports");
      continue;
    }
    ConnectorProfile prof;
    prof.name = CORBA::string_dup(ports_part.c_str());
    prof.connector_id = CORBA::string_dup("");
    // The sequence must have its length before the loop below assigns elements by index.
    prof.ports.length(static_cast<CORBA::ULong>(names.size()));
    bool ok = true;
    for (size_t i = 0; i < names.size(); ++i) {
      PortService_var port = findPort(*this, names[i]);
      if (CORBA::is_nil(port)) {
        Logger::problem("manager.components.preconnect: no port \"" + names[i] + "\"");
        ok = false;
        break;
      }
      // _retn hands the reference over to the sequence, which releases it with the profile, also
      // when a later port is missing and the entry is dropped.
      prof.ports[static_cast<CORBA::ULong>(i)] = port._retn();
    }
    if (!ok) continue;
    coil::Properties cprop;
    // Defaults are set first so that the entry's parameters can replace them:
    // "(dataflow_type=pull)" overwrites "push", while interface_type stays "corba_cdr".
    cprop.setProperty("dataport.dataflow_type", "push");
    cprop.setProperty("dataport.interface_type", "corba_cdr");
    forEachPair(params,
                [&](const std::string& key, const std::string& value) { cprop.setProperty("dataport." + key, value); });
    for (const std::string& key : cprop.propertyNames()) PortNV::appendString(prof.properties, key, cprop[key]);
    // A CORBA exception and an error code are both logged for this entry, and the loop goes on to
    // the next one.
    try {
      const ReturnCode_t ret = prof.ports[0]->connect(prof);
      if (ret != RTC_OK)
        Logger::problem("manager.components.preconnect: connecting \"" + entry + "\" failed (" + toString(ret) + ")");
    } catch (const CORBA::Exception& e) {
      Logger::problem("manager.components.preconnect: connecting \"" + entry + "\" failed: " + e._name());
    }
  }
}

// Needs the named components to exist already, so it must follow their creation. Each is activated
// only in the first execution context it owns; one that owns none is passed over without a
// message.
void Manager::preactivateComponents()
{
  for (const std::string& name : coil::split(m_config["manager.components.preactivation"], ",", true)) {
    RTObject_impl* comp = getComponent(name.c_str());
    if (comp == nullptr) {
      Logger::problem("manager.components.preactivation: no component \"" + name + "\"");
      continue;
    }
    ExecutionContextList_var ecs = comp->get_owned_contexts();
    if (ecs->length() == 0) continue;
    RTObject_var ref = comp->getObjRef();
    const ReturnCode_t ret = ecs[0]->activate_component(ref);
    if (ret != RTC_OK)
      Logger::problem("manager.components.preactivation: activating \"" + name + "\" failed (" + toString(ret) + ")");
  }
}
} // namespace RTC

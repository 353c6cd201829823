/*
 * Keeps named configuration sets as child nodes of one property tree and passes their values on to
 * the bound parameters. Editing or activating a set does not touch the parameters: it only changes
 * the tree and the flags, and a later update() applies the active set. The tree, the flags and the
 * active id share m_mutex; findParam and applySet take no lock themselves and are called with it
 * held, since std::mutex must not be locked twice by one thread.
 */
#include <rtm/ConfigAdmin.h>

namespace RTC {
// "default" is the active id from the start, even though the tree has no such node yet. With
// m_changed false, the plain update() applies nothing until a later call raises it.
ConfigAdmin::ConfigAdmin() : m_configsets("conf"), m_activeId("default"), m_active(true), m_changed(false) {}

ConfigAdmin::~ConfigAdmin() = default;

void ConfigAdmin::setConfigurationSets(const coil::Properties& conf)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configsets = conf;
}

ConfigBase* ConfigAdmin::findParam(const std::string& name) const
{
  for (const auto& p : m_params)
    if (p->name == name) return p.get();
  return nullptr;
}

// Goes by the bound parameters, not by the set's entries: a set holding only "gain" leaves a bound
// "offset" at its current value, and entries nobody bound are passed over.
void ConfigAdmin::applySet(const coil::Properties& set)
{
  for (const auto& p : m_params) {
    if (set.findNode(p->name) == nullptr) continue;
    p->update(set[p->name].c_str());
  }
}

void ConfigAdmin::update()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_changed || !m_active) return;
  if (const coil::Properties* set = m_configsets.findNode(m_activeId)) applySet(*set);
  // Cleared even when the active id has no node, so a missing set is not looked up again on every
  // call.
  m_changed = false;
}

// Ignores both flags and leaves them and the active id alone, so a pending update() still runs
// afterwards and can replace these values.
void ConfigAdmin::update(const char* config_set)
{
  if (config_set == nullptr) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (const coil::Properties* set = m_configsets.findNode(config_set)) applySet(*set);
}

void ConfigAdmin::update(const char* config_set, const char* config_param)
{
  if (config_set == nullptr || config_param == nullptr) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  const coil::Properties* set = m_configsets.findNode(config_set);
  if (set == nullptr || set->findNode(config_param) == nullptr) return;
  if (ConfigBase* p = findParam(config_param)) p->update((*set)[config_param].c_str());
}

bool ConfigAdmin::isExist(const char* param_name)
{
  if (param_name == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return findParam(param_name) != nullptr;
}

bool ConfigAdmin::isChanged()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_changed;
}

bool ConfigAdmin::isActive()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_active;
}

std::string ConfigAdmin::getActiveId()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_activeId;
}

bool ConfigAdmin::haveConfig(const char* config_id)
{
  if (config_id == nullptr || config_id[0] == '\0') return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_configsets.findNode(config_id) != nullptr;
}

std::vector<coil::Properties> ConfigAdmin::getConfigurationSets()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<coil::Properties> sets;
  for (const coil::Properties* set : m_configsets.getLeaf()) sets.push_back(*set);
  return sets;
}

bool ConfigAdmin::getConfigurationSet(const char* config_id, coil::Properties& out)
{
  if (config_id == nullptr || config_id[0] == '\0') return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const coil::Properties* set = m_configsets.findNode(config_id);
  if (set == nullptr) return false;
  out = *set;
  return true;
}

bool ConfigAdmin::setConfigurationSetValues(const coil::Properties& set)
{
  const std::string id = set.getName();
  // A dot separates levels in a property path, so "a.b" would name a nested node instead of a set.
  if (id.empty() || id.find('.') != std::string::npos) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configsets.getNode(id) << set;
  m_changed = true;
  // Holds update() back until a set is activated, whichever set was edited. Editing and then
  // activating "default" makes both flags true, and the next update() applies the new values.
  m_active = false;
  return true;
}

bool ConfigAdmin::getActiveConfigurationSet(coil::Properties& out)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_active) return false;
  if (const coil::Properties* set = m_configsets.findNode(m_activeId))
    out = *set;
  else
    out = coil::Properties(m_activeId);
  return true;
}

bool ConfigAdmin::addConfigurationSet(const coil::Properties& set)
{
  const std::string id = set.getName();
  if (id.empty() || id.find('.') != std::string::npos) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_configsets.findNode(id) != nullptr) return false;
  m_configsets.getNode(id) << set;
  // Only ids recorded here can be removed later; sets loaded through setConfigurationSets are not.
  m_newConfig.push_back(id);
  return true;
}

bool ConfigAdmin::removeConfigurationSet(const char* config_id)
{
  if (config_id == nullptr) return false;
  const std::string id(config_id);
  std::lock_guard<std::mutex> lock(m_mutex);
  if (id.empty() || id == "default" || id == m_activeId) return false;
  auto it = m_newConfig.begin();
  while (it != m_newConfig.end() && *it != id) ++it;
  if (it == m_newConfig.end()) return false;
  delete m_configsets.removeNode(id);
  m_newConfig.erase(it);
  m_changed = true;
  return true;
}

bool ConfigAdmin::activateConfigurationSet(const char* config_id)
{
  if (config_id == nullptr) return false;
  const std::string id(config_id);
  if (id.empty() || id[0] == '_') return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_configsets.findNode(id) == nullptr) return false;
  m_activeId = id;
  m_active = true;
  m_changed = true;
  return true;
}

coil::Properties ConfigAdmin::snapshot()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_configsets;
}
} // namespace RTC

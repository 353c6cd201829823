// A component's configuration sets and bound parameters. The sets are the
// children of the component's "conf" property node ("conf.default.x",
// "conf.<set>.x"). A bound parameter is a variable of the component that
// receives the value of the active set when update() runs; remote changes
// (through the SDO Configuration interface) only mark a change pending.
#ifndef RTM_CONFIG_ADMIN_H
#define RTM_CONFIG_ADMIN_H

#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {
class ConfigBase
{
public:
  ConfigBase(const char* param_name, const char* def) : name(param_name), default_value(def) {}
  virtual ~ConfigBase() = default;
  // Converts val into the variable; on failure the variable gets the
  // default instead and false is returned.
  virtual bool update(const char* val) = 0;

  const std::string name;
  const std::string default_value;
};

template <typename VarType>
class Config : public ConfigBase
{
public:
  typedef bool (*TransFunc)(VarType&, const char*);
  Config(const char* param_name, VarType& var, const char* def, TransFunc trans)
    : ConfigBase(param_name, def), m_var(var), m_trans(trans)
  {
  }
  bool update(const char* val) override
  {
    if (m_trans(m_var, val)) return true;
    m_trans(m_var, default_value.c_str());
    return false;
  }

private:
  VarType& m_var;
  TransFunc m_trans;
};

class ConfigAdmin
{
public:
  ConfigAdmin();
  ~ConfigAdmin();
  ConfigAdmin(const ConfigAdmin&) = delete;
  ConfigAdmin& operator=(const ConfigAdmin&) = delete;

  // Replaces the sets by the children of conf (the component's "conf" node).
  void setConfigurationSets(const coil::Properties& conf);

  // Converts def_val into var at once and registers the parameter. False,
  // with nothing registered, when the name is taken or def_val does not
  // convert.
  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo)
  {
    if (param_name == nullptr || def_val == nullptr || trans == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (findParam(param_name) != nullptr) return false;
    if (!trans(var, def_val)) return false;
    m_params.emplace_back(new Config<VarType>(param_name, var, def_val, trans));
    return true;
  }

  // Applies the active set if a change is pending and a set has been
  // activated since the last change of values.
  void update();
  // Applies the named set (values of bound parameters it contains).
  void update(const char* config_set);
  // Applies one parameter of the named set.
  void update(const char* config_set, const char* config_param);

  bool isExist(const char* param_name);
  bool isChanged();
  bool isActive();
  std::string getActiveId();
  bool haveConfig(const char* config_id);

  // Copies of the sets (each node named after its set).
  std::vector<coil::Properties> getConfigurationSets();
  bool getConfigurationSet(const char* config_id, coil::Properties& out);
  // Merges the values of set (named set.getName()) into that set, created
  // when missing. The change is pending until the next activation.
  bool setConfigurationSetValues(const coil::Properties& set);
  // The active set; false when values changed since the last activation.
  bool getActiveConfigurationSet(coil::Properties& out);
  bool addConfigurationSet(const coil::Properties& set);
  // Only sets added at run time that are neither "default" nor active.
  bool removeConfigurationSet(const char* config_id);
  // Makes the set active (the change stays pending until update()). False
  // for an empty, unknown or '_'-prefixed id.
  bool activateConfigurationSet(const char* config_id);
  // The whole "conf" tree, for the component profile.
  coil::Properties snapshot();

private:
  ConfigBase* findParam(const std::string& name) const;
  void applySet(const coil::Properties& set);

  std::mutex m_mutex;
  coil::Properties m_configsets;
  std::vector<std::unique_ptr<ConfigBase>> m_params;
  std::string m_activeId;
  bool m_active;
  bool m_changed;
  std::vector<std::string> m_newConfig;
};
} // namespace RTC

#endif

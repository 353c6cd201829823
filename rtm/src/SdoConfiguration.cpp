#include <rtm/SdoConfiguration.h>
#include <rtm/PortNVList.h>

namespace SDOPackage {
namespace {
bool empty(const char* s)
{
  return s == nullptr || s[0] == '\0';
}
} // namespace

Configuration_impl::Configuration_impl(RTC::ConfigAdmin& configsets) : m_configsets(configsets) {}

Configuration_impl::~Configuration_impl() = default;

void Configuration_impl::toConfigurationSet(ConfigurationSet& out, const coil::Properties& set)
{
  out.id = CORBA::string_dup(set.getName().c_str());
  out.description = CORBA::string_dup(set["description"].c_str());
  out.configuration_data.length(0);
  for (const std::string& name : set.propertyNames())
    RTC::PortNV::appendString(out.configuration_data, name, set[name]);
}

void Configuration_impl::toProperties(coil::Properties& out, const ConfigurationSet& set)
{
  out = coil::Properties(static_cast<const char*>(set.id));
  for (CORBA::ULong i = 0; i < set.configuration_data.length(); ++i) {
    const char* value = nullptr;
    if (!(set.configuration_data[i].value >>= value) || value == nullptr) continue;
    out.setProperty(static_cast<const char*>(set.configuration_data[i].name), value);
  }
}

CORBA::Boolean Configuration_impl::set_device_profile(const DeviceProfile& dProfile)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceProfile = dProfile;
  return true;
}

CORBA::Boolean Configuration_impl::add_service_profile(const ServiceProfile& sProfile)
{
  if (empty(sProfile.id)) throw InvalidParameter("add_service_profile: the profile's id is empty");
  std::lock_guard<std::mutex> lock(m_mutex);
  for (CORBA::ULong i = 0; i < m_serviceProfiles.length(); ++i) {
    if (std::string(m_serviceProfiles[i].id) == std::string(sProfile.id)) {
      m_serviceProfiles[i] = sProfile;
      return true;
    }
  }
  const CORBA::ULong n = m_serviceProfiles.length();
  m_serviceProfiles.length(n + 1);
  m_serviceProfiles[n] = sProfile;
  return true;
}

CORBA::Boolean Configuration_impl::add_organization(Organization_ptr organization_object)
{
  if (CORBA::is_nil(organization_object)) throw InvalidParameter("add_organization: nil organization");
  std::lock_guard<std::mutex> lock(m_mutex);
  const CORBA::ULong n = m_organizations.length();
  m_organizations.length(n + 1);
  m_organizations[n] = Organization::_duplicate(organization_object);
  return true;
}

CORBA::Boolean Configuration_impl::remove_service_profile(const char* id)
{
  if (empty(id)) throw InvalidParameter("remove_service_profile: empty id");
  std::lock_guard<std::mutex> lock(m_mutex);
  const CORBA::ULong n = m_serviceProfiles.length();
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (std::string(m_serviceProfiles[i].id) != id) continue;
    for (CORBA::ULong j = i; j + 1 < n; ++j) m_serviceProfiles[j] = m_serviceProfiles[j + 1];
    m_serviceProfiles.length(n - 1);
    return true;
  }
  return false;
}

CORBA::Boolean Configuration_impl::remove_organization(const char* organization_id)
{
  if (empty(organization_id)) throw InvalidParameter("remove_organization: empty id");
  OrganizationList orgs;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    orgs = m_organizations;
  }
  // Ask each organization for its id without holding the lock (remote calls).
  for (CORBA::ULong i = 0; i < orgs.length(); ++i) {
    CORBA::String_var id;
    try {
      id = orgs[i]->get_organization_id();
    } catch (const CORBA::Exception&) {
      continue;
    }
    if (std::string(id.in()) != organization_id) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    const CORBA::ULong n = m_organizations.length();
    for (CORBA::ULong k = 0; k < n; ++k) {
      if (!m_organizations[k]->_is_equivalent(orgs[i])) continue;
      for (CORBA::ULong j = k; j + 1 < n; ++j) m_organizations[j] = m_organizations[j + 1];
      m_organizations.length(n - 1);
      return true;
    }
  }
  return false;
}

// The parameter-level operations are not offered; tools use the sets.
ParameterList* Configuration_impl::get_configuration_parameters()
{
  return new ParameterList();
}

NVList* Configuration_impl::get_configuration_parameter_values()
{
  return new NVList();
}

CORBA::Any* Configuration_impl::get_configuration_parameter_value(const char* name)
{
  if (empty(name)) throw InvalidParameter("get_configuration_parameter_value: empty name");
  throw InternalError("get_configuration_parameter_value is not supported; use the configuration sets");
}

CORBA::Boolean Configuration_impl::set_configuration_parameter(const char* name, const CORBA::Any&)
{
  if (empty(name)) throw InvalidParameter("set_configuration_parameter: empty name");
  throw InternalError("set_configuration_parameter is not supported; use the configuration sets");
}

ConfigurationSetList* Configuration_impl::get_configuration_sets()
{
  const std::vector<coil::Properties> sets = m_configsets.getConfigurationSets();
  ConfigurationSetList_var list = new ConfigurationSetList();
  list->length(static_cast<CORBA::ULong>(sets.size()));
  for (CORBA::ULong i = 0; i < list->length(); ++i) toConfigurationSet(list[i], sets[i]);
  return list._retn();
}

ConfigurationSet* Configuration_impl::get_configuration_set(const char* config_id)
{
  // Unknown ids raise InternalError, as configuration tools know it.
  if (empty(config_id)) throw InternalError("get_configuration_set: empty id");
  coil::Properties set;
  if (!m_configsets.getConfigurationSet(config_id, set))
    throw InternalError((std::string("no configuration set \"") + config_id + "\"").c_str());
  ConfigurationSet_var out = new ConfigurationSet();
  toConfigurationSet(out.inout(), set);
  return out._retn();
}

CORBA::Boolean Configuration_impl::set_configuration_set_values(const ConfigurationSet& configuration_set)
{
  if (empty(configuration_set.id)) throw InvalidParameter("set_configuration_set_values: empty set id");
  coil::Properties set;
  toProperties(set, configuration_set);
  if (!m_configsets.setConfigurationSetValues(set))
    throw InvalidParameter((std::string("set_configuration_set_values: invalid set id \"") +
                            static_cast<const char*>(configuration_set.id) + "\"")
                             .c_str());
  return true;
}

ConfigurationSet* Configuration_impl::get_active_configuration_set()
{
  coil::Properties set;
  if (!m_configsets.getActiveConfigurationSet(set))
    throw NotAvailable("values changed since the last activation; no set is active");
  ConfigurationSet_var out = new ConfigurationSet();
  toConfigurationSet(out.inout(), set);
  return out._retn();
}

CORBA::Boolean Configuration_impl::add_configuration_set(const ConfigurationSet& configuration_set)
{
  if (empty(configuration_set.id)) throw InvalidParameter("add_configuration_set: empty set id");
  coil::Properties set;
  toProperties(set, configuration_set);
  return m_configsets.addConfigurationSet(set);
}

CORBA::Boolean Configuration_impl::remove_configuration_set(const char* config_id)
{
  if (empty(config_id)) throw InvalidParameter("remove_configuration_set: empty set id");
  return m_configsets.removeConfigurationSet(config_id);
}

CORBA::Boolean Configuration_impl::activate_configuration_set(const char* config_id)
{
  if (empty(config_id)) throw InvalidParameter("activate_configuration_set: empty set id");
  if (config_id[0] == '_')
    throw InvalidParameter((std::string("configuration set \"") + config_id + "\" is hidden").c_str());
  if (!m_configsets.activateConfigurationSet(config_id))
    throw InvalidParameter((std::string("no configuration set \"") + config_id + "\"").c_str());
  return true;
}

DeviceProfile Configuration_impl::getDeviceProfile()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_deviceProfile;
}

OrganizationList Configuration_impl::getOrganizations()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_organizations;
}

ServiceProfileList Configuration_impl::getServiceProfiles()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_serviceProfiles;
}
} // namespace SDOPackage

// The SDO Configuration servant of a component: its configuration sets (as
// configuration tools see them: one NameValue per parameter, the value a
// string in an Any), the device profile, SDO service consumers and
// organizations.
#ifndef RTM_SDO_CONFIGURATION_H
#define RTM_SDO_CONFIGURATION_H

#include <rtm/RTC.h>
#include <rtm/ConfigAdmin.h>

#include <mutex>

namespace SDOPackage {
class Configuration_impl : public virtual POA_SDOPackage::Configuration,
                           public virtual PortableServer::RefCountServantBase
{
public:
  explicit Configuration_impl(RTC::ConfigAdmin& configsets);
  ~Configuration_impl() override;

  CORBA::Boolean set_device_profile(const DeviceProfile& dProfile) override;
  CORBA::Boolean add_service_profile(const ServiceProfile& sProfile) override;
  CORBA::Boolean add_organization(Organization_ptr organization_object) override;
  CORBA::Boolean remove_service_profile(const char* id) override;
  CORBA::Boolean remove_organization(const char* organization_id) override;
  ParameterList* get_configuration_parameters() override;
  NVList* get_configuration_parameter_values() override;
  CORBA::Any* get_configuration_parameter_value(const char* name) override;
  CORBA::Boolean set_configuration_parameter(const char* name, const CORBA::Any& value) override;
  ConfigurationSetList* get_configuration_sets() override;
  ConfigurationSet* get_configuration_set(const char* config_id) override;
  CORBA::Boolean set_configuration_set_values(const ConfigurationSet& configuration_set) override;
  ConfigurationSet* get_active_configuration_set() override;
  CORBA::Boolean add_configuration_set(const ConfigurationSet& configuration_set) override;
  CORBA::Boolean remove_configuration_set(const char* config_id) override;
  CORBA::Boolean activate_configuration_set(const char* config_id) override;

  // Local access for the owning component.
  DeviceProfile getDeviceProfile();
  OrganizationList getOrganizations();
  ServiceProfileList getServiceProfiles(); // consumers added by tools

  // Conversions between a set and its wire form. Values that are not
  // strings are skipped.
  static void toConfigurationSet(ConfigurationSet& out, const coil::Properties& set);
  static void toProperties(coil::Properties& out, const ConfigurationSet& set);

private:
  RTC::ConfigAdmin& m_configsets;
  std::mutex m_mutex; // guards the profiles below
  DeviceProfile m_deviceProfile;
  ServiceProfileList m_serviceProfiles;
  OrganizationList m_organizations;
};
} // namespace SDOPackage

#endif

#include "ConfigurationSets.h"

namespace atlasmind::tools {

std::string activeSetId(SDOPackage::Configuration_ptr config, bool& pending)
{
  pending = false;
  try {
    SDOPackage::ConfigurationSet_var active = config->get_active_configuration_set();
    return active->id.in();
  } catch (const SDOPackage::NotAvailable&) {
    pending = true; // values were set since the last activate_configuration_set
    return "";
  }
}

} // namespace atlasmind::tools

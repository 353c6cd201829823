/*
 * Normalizes connector values for comparison and fills a port's profile through appendProperty().
 */
#include "DataPortProfile.h"

#include <coil/stringutil.h>

namespace RTC {

std::string normalizedValue(const std::string& text)
{
  // For example, " Push " becomes "push"; blanks inside the text stay.
  return coil::toLower(coil::eraseBothEndsBlank(text));
}

void appendDataPortKind(PortBase& port, const char* portType, const char* dataType, const char* subscriptions)
{
  port.appendProperty("port.port_type", portType);
  port.appendProperty("dataport.data_type", dataType);
  port.appendProperty("dataport.subscription_type", subscriptions);
}

void appendDataPortConfiguration(PortBase& port, coil::Properties& prop)
{
  // Configured keys are copied under their own names, with no prefix added.
  for (const std::string& key : prop.propertyNames()) port.appendProperty(key.c_str(), prop.getProperty(key).c_str());
  port.appendProperty("dataport.dataflow_type", "push");
  port.appendProperty("dataport.interface_type", "corba_cdr");
}

} // namespace RTC

// Name/value list helpers used by the ports: connector and port profiles
// carry their properties as SDOPackage::NVList.
#ifndef RTM_PORTNVLIST_H
#define RTM_PORTNVLIST_H

#include <string>

#include <coil/Properties.h>
#include <rtm/idl/SDOPackageSkel.h>

namespace RTC {
namespace PortNV {

// Appends name = value (a string in an Any).
void appendString(SDOPackage::NVList& list, const std::string& name, const std::string& value);
// Replaces the value of the first entry called `name`, or appends one.
void setString(SDOPackage::NVList& list, const std::string& name, const std::string& value);
// Replaces the value of the first entry called `name`, or appends one.
void setAny(SDOPackage::NVList& list, const std::string& name, const CORBA::Any& value);
// The index of the first entry called `name`, or -1.
long find(const SDOPackage::NVList& list, const std::string& name);
// True when an entry called `name` holds a string; copies it into `value`.
bool getString(const SDOPackage::NVList& list, const std::string& name, std::string& value);
// Every entry that holds a string, as dotted properties; others are skipped.
coil::Properties toProperties(const SDOPackage::NVList& list);

} // namespace PortNV
} // namespace RTC

#endif

// Name/value lists (SDOPackage::NVList): properties of ports, connectors and
// configuration sets.
#pragma once

#include <SDOPackage.hh>

#include <optional>
#include <string>
#include <vector>

namespace atlasmind::client {

SDOPackage::NameValue nv(const std::string& name, const std::string& value);
void addStringProperty(SDOPackage::NVList& list, const std::string& key, const std::string& value);
// The string value of `key` in `list`, if present and a string.
std::optional<std::string> stringProperty(const SDOPackage::NVList& list, const std::string& key);
bool hasProperty(const SDOPackage::NVList& list, const std::string& key);
// Any value as text: strings as they are, numbers printed, objects as "<object>".
std::string anyText(const CORBA::Any& any);
// The items of a comma-separated property value ("little,big"), each trimmed;
// empty items are left out.
std::vector<std::string> splitList(const std::string& text);

} // namespace atlasmind::client

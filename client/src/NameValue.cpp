/*
 * Builds, searches and prints CORBA name/value properties; string values go into the Any as CORBA
 * strings, and that is the form stringProperty can read back.
 */
#include <client/NameValue.h>

#include <sstream>

namespace atlasmind::client {

SDOPackage::NameValue nv(const std::string& name, const std::string& value)
{
  SDOPackage::NameValue v;
  v.name = CORBA::string_dup(name.c_str());
  v.value <<= value.c_str();
  return v;
}

bool hasProperty(const SDOPackage::NVList& list, const std::string& key)
{
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (key == list[i].name.in()) return true;
  return false;
}

// An entry with the right name but a non-string value is skipped and the search goes on, so a
// later duplicate that holds a string is still found.
std::optional<std::string> stringProperty(const SDOPackage::NVList& list, const std::string& key)
{
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (key != list[i].name.in()) continue;
    const char* s = nullptr;
    if (list[i].value >>= s) return std::string(s);
  }
  return std::nullopt;
}

void addStringProperty(SDOPackage::NVList& list, const std::string& key, const std::string& value)
{
  // Appends without looking for the key: after a second add of the same key, stringProperty still
  // returns the first value.
  list.length(list.length() + 1);
  list[list.length() - 1].name = CORBA::string_dup(key.c_str());
  list[list.length() - 1].value <<= value.c_str();
}

// Extraction succeeds only for the type stored, so the types are tried in turn; one that is not
// tried, such as a short, prints as <value>, and an empty Any as <null>.
std::string anyText(const CORBA::Any& any)
{
  const char* s = nullptr;
  if (any >>= s) return s;
  CORBA::Long l;
  if (any >>= l) return std::to_string(l);
  CORBA::ULong ul;
  if (any >>= ul) return std::to_string(ul);
  CORBA::Double d;
  if (any >>= d) return std::to_string(d);
  CORBA::Boolean b;
  if (any >>= CORBA::Any::to_boolean(b)) return b ? "true" : "false";
  CORBA::Object_var o;
  if (any >>= CORBA::Any::to_object(o.out())) return "<object>";
  CORBA::TypeCode_var tc = any.type();
  return "<" + std::string(tc->kind() == CORBA::tk_null ? "null" : "value") + ">";
}

std::vector<std::string> splitList(const std::string& text)
{
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    // Blank items are dropped and inner spaces stay: "a b, ,c" gives "a b" and "c".
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
  }
  return out;
}

} // namespace atlasmind::client

/*
 * Reads and writes CORBA name/value lists by entry name, and turns their string entries into
 * coil::Properties. Lookups go through find, a linear search, so when a name occurs twice the
 * first entry wins. The setters overwrite that entry or append a new one, while appendString
 * appends without looking.
 */
#include <rtm/PortNVList.h>

namespace RTC {
namespace PortNV {

namespace {

// A new entry called `name` at the end of the list, its value still empty.
CORBA::Any& appended(SDOPackage::NVList& list, const std::string& name)
{
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n].name = name.c_str();
  return list[n].value;
}

// The value of the first entry called `name`, appended when absent.
CORBA::Any& valueOf(SDOPackage::NVList& list, const std::string& name)
{
  const long index = find(list, name);
  return index >= 0 ? list[static_cast<CORBA::ULong>(index)].value : appended(list, name);
}

} // namespace

void appendString(SDOPackage::NVList& list, const std::string& name, const std::string& value)
{
  appended(list, name) <<= value.c_str();
}

void setString(SDOPackage::NVList& list, const std::string& name, const std::string& value)
{
  valueOf(list, name) <<= value.c_str();
}

void setAny(SDOPackage::NVList& list, const std::string& name, const CORBA::Any& value)
{
  valueOf(list, name) = value;
}

long find(const SDOPackage::NVList& list, const std::string& name)
{
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (name == static_cast<const char*>(list[i].name)) return static_cast<long>(i);
  }
  return -1;
}

// The output keeps its old content when the entry is missing or holds something other than a
// string. The extracted text belongs to the Any, hence the copy into value.
bool getString(const SDOPackage::NVList& list, const std::string& name, std::string& value)
{
  const long index = find(list, name);
  if (index < 0) return false;
  const char* text = nullptr;
  if (!(list[static_cast<CORBA::ULong>(index)].value >>= text) || text == nullptr) return false;
  value = text;
  return true;
}

coil::Properties toProperties(const SDOPackage::NVList& list)
{
  coil::Properties prop;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const char* text = nullptr;
    // Entries that hold no string are skipped; of two with the same name the later one wins here,
    // unlike in find.
    if ((list[i].value >>= text) && text != nullptr) {
      prop.setProperty(static_cast<const char*>(list[i].name), text);
    }
  }
  return prop;
}

} // namespace PortNV
} // namespace RTC

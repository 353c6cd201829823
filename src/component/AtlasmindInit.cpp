// Registration of the Atlasmind factory: the component profile and the
// create/delete pair the manager calls.
#include "Atlasmind.h"

#include <coil/Properties.h>

namespace {

// Keys and values alternate, so entries are added or removed in pairs. Category and type name
// together form the "Atlasmin.Atlasmind" prefix that the help text spells out for configuration
// keys, so a change to either has to be made there too.
const char* const componentSpec[] = {
  "implementation_id",
  "Atlasmind",
  "type_name",
  "Atlasmind",
  "description",
  "manage and output global map and area info data",
  "version",
  "1.0.0",
  "vendor",
  "atlasmind.example.org",
  "category",
  "Atlasmin",
  "activity_type",
  "PERIODIC",
  "kind",
  "DataFlowComponent",
  "max_instance",
  "0",
  "language",
  "C++",
  "lang_type",
  "compile",
  "conf.default.filename",
  "areainfo.dat",
  "conf.__widget__.filename",
  "text",
  "",
};

RTC::RTObject_impl* AtlasmindCreate(RTC::Manager* manager)
{
  return new Atlasmind(manager);
}

void AtlasmindDelete(RTC::RTObject_impl* component)
{
  // The destructor of Atlasmind overrides a virtual one, so deleting through the base pointer runs
  // it.
  delete component;
}

} // namespace

extern "C" void AtlasmindInit(RTC::Manager* manager)
{
  coil::Properties profile(componentSpec);
  manager->registerFactory(profile, AtlasmindCreate, AtlasmindDelete);
}

// Hosts test components in a process of their own, as a component
// executable would: init, module init (factories), activate, run. The
// components to create come from manager.components.precreate (one TestComp
// when it is empty); their instance names and IORs are written to
// $RTM_TEST_IOR_FILE once all exist.
#include "TestComponent.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {
void moduleInit(RTC::Manager* manager)
{
  rtmtest::registerTestComponents(manager);
}
} // namespace

int main(int argc, char** argv)
{
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  if (manager->getConfig()["manager.components.precreate"].empty()) manager->createComponent("TestComp");

  if (const char* path = std::getenv("RTM_TEST_IOR_FILE")) {
    const std::string tmp = std::string(path) + ".tmp";
    {
      std::ofstream out(tmp);
      for (RTC::RTObject_impl* comp : manager->getComponents()) {
        RTC::RTObject_var ref = comp->getObjRef();
        CORBA::String_var ior = manager->getORB()->object_to_string(ref);
        out << comp->getInstanceName() << " " << ior.in() << "\n";
      }
    }
    std::rename(tmp.c_str(), path);
  }

  manager->runManager(false);
  return 0;
}

// Process entry of AtlasmindComp: hosts one Atlasmind component in the manager.
#include "Atlasmind.h"

#include <cstdlib>
#include <iostream>

namespace {

void ModuleInit(RTC::Manager* manager)
{
  AtlasmindInit(manager);
  RTC::RTObject_impl* component = manager->createComponent("Atlasmind");
  if (component == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
}

} // namespace

int main(int argc, char** argv)
{
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(ModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}

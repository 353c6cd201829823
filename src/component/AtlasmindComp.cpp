// Process entry of AtlasmindComp: hosts one Atlasmind component in the manager.
#include "Atlasmind.h"
#include "CommandLine.h"

#include <cstdlib>
#include <iostream>

namespace {

void ModuleInit(RTC::Manager* manager)
{
  // The factory has to be registered first: createComponent finds it by the type name in its
  // profile.
  AtlasmindInit(manager);
  RTC::RTObject_impl* component = manager->createComponent("Atlasmind");
  if (component == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
}

void warn(const std::vector<std::string>& lines)
{
  // Each line goes out as one string, so that output of other threads is less likely to split it.
  for (const std::string& line : lines) std::cerr << ("AtlasmindComp: " + line + "\n");
}

} // namespace

int main(int argc, char** argv)
{
  // The command line is only looked at here; the manager gets it unchanged.
  if (atlasmind::wantsHelp(argc, argv)) {
    atlasmind::printHelp(std::cout);
    return 0;
  }
  if (atlasmind::wantsVersion(argc, argv)) {
    atlasmind::printVersion(std::cout);
    return 0;
  }
  warn(atlasmind::commandLineWarnings(argc, argv));
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  // Has to be set before activateManager, which calls it; the component therefore exists when
  // getComponents is read below.
  manager->setModuleInitProc(ModuleInit);
  manager->activateManager();
  std::vector<std::string> components;
  // Both names go in, because a configuration key may address a component by its type or by its
  // instance.
  for (RTC::RTObject_impl* c : manager->getComponents()) {
    components.push_back(c->getCategory() + "." + c->getTypeName());
    components.push_back(c->getCategory() + "." + c->getInstanceName());
  }
  warn(atlasmind::overrideWarnings(argc, argv, components));
  // With false the call blocks, so main returns only after the manager has shut down.
  manager->runManager(false);
  return 0;
}

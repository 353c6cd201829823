// Preliminary: factories are recorded; components arrive with RTObject_impl.
#include <rtm/Manager.h>
#include <rtm/SystemLogger.h>

namespace RTC
{
  bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc create, RtcDeleteFunc destroy)
  {
    const std::string id = profile["implementation_id"];
    if (id.empty() || create == nullptr || destroy == nullptr) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_factories.count(id) != 0) return false;
    std::unique_ptr<Factory> f(new Factory);
    f->profile = profile;
    f->create = create;
    f->destroy = destroy;
    m_factories[id] = std::move(f);
    return true;
  }

  std::vector<coil::Properties> Manager::getFactoryProfiles()
  {
    std::vector<coil::Properties> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& f : m_factories) out.push_back(f.second->profile);
    return out;
  }

  RTObject_impl* Manager::createComponent(const char*)
  {
    Logger::problem("createComponent: not available yet");
    return nullptr;
  }

  std::vector<RTObject_impl*> Manager::getComponents() { return {}; }
  RTObject_impl* Manager::getComponent(const char*) { return nullptr; }
  void Manager::notifyFinalized(RTObject_impl*) {}
  void Manager::shutdownComponents() {}
  void Manager::destroyComponents() {}
  void Manager::precreateComponents() {}
  void Manager::preconnectComponents() {}
  void Manager::preactivateComponents() {}
}

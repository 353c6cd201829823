// The RT object: a component's remote face (OpenRTM::DataFlowComponent, with
// the RTC, SDO and lightweight-RT-object operations) and the dispatch of its
// lifecycle callbacks. It owns its execution context, its configuration
// sets and the SDO Configuration servant; its ports are registered with
// addPort/addInPort and stay the component's own members.
#ifndef RTM_RTOBJECT_H
#define RTM_RTOBJECT_H

#include <rtm/RTC.h>
#include <rtm/ConfigAdmin.h>
#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SDOPackage {
class Configuration_impl;
}

namespace RTC {
class Manager;
class PortBase;
class InPortBase;
class OutPortBase;
class PeriodicExecutionContext;

class RTObject_impl : public virtual POA_OpenRTM::DataFlowComponent, public virtual PortableServer::RefCountServantBase
{
public:
  // Activates the servant (and its Configuration servant) in the
  // manager's POA.
  explicit RTObject_impl(Manager* manager);
  ~RTObject_impl() override;
  RTObject_impl(const RTObject_impl&) = delete;
  RTObject_impl& operator=(const RTObject_impl&) = delete;

  // ---- callbacks for the component; each returns RTC_OK by default ----
  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(UniqueId ec_id);
  virtual ReturnCode_t onShutdown(UniqueId ec_id);
  virtual ReturnCode_t onActivated(UniqueId ec_id);
  virtual ReturnCode_t onDeactivated(UniqueId ec_id);
  virtual ReturnCode_t onExecute(UniqueId ec_id);
  virtual ReturnCode_t onAborting(UniqueId ec_id);
  virtual ReturnCode_t onError(UniqueId ec_id);
  virtual ReturnCode_t onReset(UniqueId ec_id);
  virtual ReturnCode_t onStateUpdate(UniqueId ec_id);
  virtual ReturnCode_t onRateChanged(UniqueId ec_id);

  // ---- LightweightRTObject ----
  // Creates the owned execution context (exec_cxt.periodic.rate), binds the
  // component to it with handle 0, runs on_initialize and starts it.
  ReturnCode_t initialize() override;
  // on_finalize, then the ports, contexts and servants are shut down and
  // the manager is told.
  ReturnCode_t finalize() override;
  CORBA::Boolean is_alive(ExecutionContext_ptr exec_context) override;
  // Deactivates the component in its contexts, stops the owned ones, leaves
  // the others and finalizes.
  ReturnCode_t exit() override;
  ExecutionContextHandle_t attach_context(ExecutionContext_ptr exec_context) override;
  ReturnCode_t detach_context(ExecutionContextHandle_t exec_handle) override;
  ExecutionContext_ptr get_context(ExecutionContextHandle_t exec_handle) override;
  ExecutionContextList* get_owned_contexts() override;
  ExecutionContextList* get_participating_contexts() override;
  ExecutionContextHandle_t get_context_handle(ExecutionContext_ptr cxt) override;

  // ---- RTObject ----
  ComponentProfile* get_component_profile() override;
  PortServiceList* get_ports() override;

  // ---- ComponentAction / DataFlowComponentAction ----
  ReturnCode_t on_initialize() override;
  ReturnCode_t on_finalize() override;
  ReturnCode_t on_startup(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_shutdown(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_activated(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_deactivated(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_aborting(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_error(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_reset(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_execute(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_state_update(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_rate_changed(ExecutionContextHandle_t exec_handle) override;

  // ---- SDOSystemElement / SDO ----
  SDOPackage::OrganizationList* get_owned_organizations() override;
  char* get_sdo_id() override;
  char* get_sdo_type() override;
  SDOPackage::DeviceProfile* get_device_profile() override;
  SDOPackage::ServiceProfileList* get_service_profiles() override;
  SDOPackage::ServiceProfile* get_service_profile(const char* id) override;
  SDOPackage::SDOService_ptr get_sdo_service(const char* id) override;
  SDOPackage::Configuration_ptr get_configuration() override;
  SDOPackage::Monitoring_ptr get_monitoring() override;
  SDOPackage::OrganizationList* get_organizations() override;
  SDOPackage::NVList* get_status_list() override;
  CORBA::Any* get_status(const char* name) override;

  // ---- local API ----
  const char* getInstanceName();
  void setInstanceName(const char* instance_name);
  std::string getTypeName();
  std::string getCategory();
  RTObject_ptr getObjRef() const; // a new reference: keep it in an RTObject_var
  // Merges prop into the component's properties (the manager calls this
  // before initialize(); a component may call it at any time, and
  // get_component_profile shows the result). When prop has a "conf" node,
  // the merged "conf" node becomes the configuration sets.
  void setProperties(const coil::Properties& prop);
  coil::Properties& getProperties();

  // Binds a variable to the configuration parameter param_name. var gets
  // def_val at once; configured values arrive at the points where the
  // configuration is updated (after onInitialize, before onActivated,
  // after onStateUpdate and onError). False when the name is already bound
  // or def_val does not convert.
  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo)
  {
    return m_configsets.bindParameter(param_name, var, def_val, trans);
  }
  // Applies the named configuration set to the bound variables now.
  void updateParameters(const char* config_set);

  // Registers a port (remembered in this order); it becomes
  // "<instance>.<port>" and its owner is this component. False for a port
  // already registered or a name already taken.
  bool addPort(PortBase& port);
  // Initialises the port with the component's "port.inport.dataport.*"
  // and "port.inport.<name>.*" properties, then registers it.
  bool addInPort(const char* name, InPortBase& inport);
  // Initialises the port with the component's "port.outport.dataport.*"
  // and "port.outport.<name>.*" properties, then registers it.
  bool addOutPort(const char* name, OutPortBase& outport);
  bool removePort(PortBase& port);
  bool removeInPort(InPortBase& port);

  // The owned (0, 1, ...) or participating (1000 + i) context of a handle.
  ExecutionContext_ptr getExecutionContext(UniqueId ec_id); // new reference
  double getExecutionRate(UniqueId ec_id);
  ReturnCode_t setExecutionRate(UniqueId ec_id, double rate);

protected:
  Manager* m_pManager;
  CORBA::ORB_var m_pORB;
  PortableServer::POA_var m_pPOA;
  coil::Properties m_properties;
  ConfigAdmin m_configsets;

private:
  void shutdownInternals();
  std::vector<PortBase*> portsCopy();
  ExecutionContextList ownedContextsCopy();
  ExecutionContextList otherContextsCopy();

  PortableServer::ObjectId_var m_oid;
  RTObject_var m_objref;
  std::unique_ptr<SDOPackage::Configuration_impl> m_sdoConfig;
  PortableServer::ObjectId_var m_sdoConfigOid;
  SDOPackage::Configuration_var m_sdoConfigRef;

  std::mutex m_mutex; // guards the members below and m_properties
  std::string m_instanceName;
  std::vector<PortBase*> m_ports;
  std::vector<std::unique_ptr<PeriodicExecutionContext>> m_ownedECs;
  ExecutionContextList m_ecMine;
  ExecutionContextList m_ecOther; // nil where a context was detached
  bool m_created = true;          // until initialize() succeeds
  bool m_exiting = false;
  bool m_finalized = false;
};
} // namespace RTC

#endif

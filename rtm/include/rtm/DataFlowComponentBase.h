// Base class of data-flow components (periodic, driven by an execution
// context): the RT object with nothing to add.
#ifndef RTM_DATA_FLOW_COMPONENT_BASE_H
#define RTM_DATA_FLOW_COMPONENT_BASE_H

#include <rtm/RTObject.h>

namespace RTC {
class DataFlowComponentBase : public RTObject_impl
{
public:
  explicit DataFlowComponentBase(Manager* manager);
  ~DataFlowComponentBase() override;
  void init();
};
} // namespace RTC

#endif

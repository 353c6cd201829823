/*
 * Passes the manager on to RTObject_impl; init() and the destructor add nothing.
 */
#include <rtm/DataFlowComponentBase.h>

namespace RTC {
DataFlowComponentBase::DataFlowComponentBase(Manager* manager) : RTObject_impl(manager) {}

DataFlowComponentBase::~DataFlowComponentBase() = default;

void DataFlowComponentBase::init() {}
} // namespace RTC

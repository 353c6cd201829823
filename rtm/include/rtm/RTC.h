// Common declarations of the host layer: the generated middleware
// interfaces and the types that every part uses.
#ifndef RTM_RTC_H
#define RTM_RTC_H

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/DataPortSkel.h>
#include <rtm/idl/OpenRTMSkel.h>
#include <rtm/idl/RTCSkel.h>
#include <rtm/idl/SDOPackageSkel.h>

namespace RTC {
class Manager;
class RTObject_impl;

typedef ExecutionContextHandle_t UniqueId;
typedef RTObject_impl* (*RtcNewFunc)(Manager*);
typedef void (*RtcDeleteFunc)(RTObject_impl*);
typedef void (*ModuleInitProc)(Manager*);

// Handles of execution contexts a component takes part in but does not
// own start at this offset; owned ones count from 0.
const ExecutionContextHandle_t ECOTHER_OFFSET = 1000;
} // namespace RTC

#endif

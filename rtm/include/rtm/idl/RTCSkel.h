// Stubs and skeletons generated from RTC.idl.
#ifndef RTM_IDL_RTCSKEL_H
#define RTM_IDL_RTCSKEL_H

#include <RTC.hh>

#endif

// Stubs and skeletons generated from OpenRTM.idl.
#ifndef RTM_IDL_OPENRTMSKEL_H
#define RTM_IDL_OPENRTMSKEL_H

#include <OpenRTM.hh>

#endif

// Stubs and skeletons generated from DataPort.idl.
#ifndef RTM_IDL_DATAPORTSKEL_H
#define RTM_IDL_DATAPORTSKEL_H

#include <DataPort.hh>

#endif

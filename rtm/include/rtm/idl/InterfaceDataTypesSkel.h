// Stubs and skeletons generated from InterfaceDataTypes.idl.
#ifndef RTM_IDL_INTERFACEDATATYPESSKEL_H
#define RTM_IDL_INTERFACEDATATYPESSKEL_H

#include <InterfaceDataTypes.hh>

#endif

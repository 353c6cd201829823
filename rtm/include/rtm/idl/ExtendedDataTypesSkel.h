// Stubs and skeletons generated from ExtendedDataTypes.idl.
#ifndef RTM_IDL_EXTENDEDDATATYPESSKEL_H
#define RTM_IDL_EXTENDEDDATATYPESSKEL_H

#include <ExtendedDataTypes.hh>

#endif

// Stubs and skeletons generated from SDOPackage.idl.
#ifndef RTM_IDL_SDOPACKAGESKEL_H
#define RTM_IDL_SDOPACKAGESKEL_H

#include <SDOPackage.hh>

#endif

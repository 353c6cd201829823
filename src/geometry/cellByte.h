// Conversion of one cell value of the area-info file to its stored byte.
#pragma once

#include <omniORB4/CORBA.h>

namespace atlasmind {

// An occupancy in [0, 1] becomes a percentage, truncated toward zero and
// formed from the single-precision value (so 0.7f gives 69). Anything
// outside [0, 1], and a NaN, becomes the unknown-cell marker 255.
inline CORBA::Octet cellByte(float value)
{
  if (!(value >= 0.0f) || value > 1.0f) return 255;
  return static_cast<CORBA::Octet>(static_cast<double>(value) * 100.0);
}

} // namespace atlasmind

// Exchanges the contents of two IDL sequences by their buffers, so that a
// whole loaded site changes hands in constant time instead of a deep copy.
#pragma once

#include <omniORB4/CORBA.h>

namespace atlasmind {

template <class Sequence>
void swapSequences(Sequence& a, Sequence& b)
{
  if (!a.release() || !b.release()) {
    // A borrowed buffer cannot change owner: copy instead.
    Sequence kept(a);
    a = b;
    b = kept;
    return;
  }
  const CORBA::ULong aMax = a.maximum(), aLength = a.length();
  const CORBA::ULong bMax = b.maximum(), bLength = b.length();
  auto* aBuffer = a.get_buffer(true);
  auto* bBuffer = b.get_buffer(true);
  a.replace(bMax, bLength, bBuffer, true);
  b.replace(aMax, aLength, aBuffer, true);
}

} // namespace atlasmind

// The process's file descriptors: as many as the system grants, and no busy
// loop when they run out.
#ifndef RTM_DESCRIPTORLIMITS_H
#define RTM_DESCRIPTORLIMITS_H

namespace RTC {
// Raises the soft limit on open descriptors to the hard one. Returns the
// limit in force afterwards (0 when it cannot be read).
unsigned long raiseDescriptorLimit();

// Keeps one descriptor in reserve for refusing connections once all the
// others are taken (see DescriptorLimits.cpp).
void reserveDescriptorForRefusals();
} // namespace RTC

#endif

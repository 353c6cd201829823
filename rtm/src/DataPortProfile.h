// What the data ports of this layer share in their profiles and in reading
// a connector's: one transport, push over corba_cdr.
#ifndef RTM_DATAPORTPROFILE_H
#define RTM_DATAPORTPROFILE_H

#include <string>

#include <coil/Properties.h>
#include <rtm/PortBase.h>

namespace RTC {

// A connector value as the ports compare it: lower case, no blanks at the ends.
std::string normalizedValue(const std::string& text);

// The profile a data port starts with: its kind ("DataInPort" or
// "DataOutPort"), its data type and the subscriptions it takes.
void appendDataPortKind(PortBase& port, const char* portType, const char* dataType, const char* subscriptions);

// What a data port's first init() adds: the component's configuration of
// the port, then the one transport it offers. Only push is offered: the
// ports have no way to pull samples, so a pull request is refused before
// any tool tries it.
void appendDataPortConfiguration(PortBase& port, coil::Properties& prop);

} // namespace RTC

#endif

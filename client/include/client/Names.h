// Names of the middleware's status values, as tools print them.
#pragma once

#include <DataPort.hh>

#include <string>

namespace atlasmind::client {

// Name of a lifecycle state without its _STATE ending, e.g. "ACTIVE".
std::string stateName(int state);
// Name of a return code, e.g. "PRECONDITION_NOT_MET".
std::string returnCodeName(int code);
// Name of a data port's put result, e.g. "BUFFER_FULL".
std::string portStatusName(OpenRTM::PortStatus status);

} // namespace atlasmind::client

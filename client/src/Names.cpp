/*
 * Turns RT-middleware state, return and port status codes into text for messages, falling back to
 * the number when a code has no name here.
 */
#include <client/Names.h>

#include <RTC.hh>

namespace atlasmind::client {

std::string stateName(int state)
{
  switch (state) {
  case RTC::CREATED_STATE: return "CREATED";
  case RTC::INACTIVE_STATE: return "INACTIVE";
  case RTC::ACTIVE_STATE: return "ACTIVE";
  case RTC::ERROR_STATE: return "ERROR";
  // A peer may send a value outside the known set; 7, if unnamed, would read "state 7", so the
  // message still shows what arrived.
  default: return "state " + std::to_string(state);
  }
}

std::string returnCodeName(int code)
{
  switch (code) {
  case RTC::RTC_OK: return "RTC_OK";
  case RTC::RTC_ERROR: return "RTC_ERROR";
  case RTC::BAD_PARAMETER: return "BAD_PARAMETER";
  case RTC::UNSUPPORTED: return "UNSUPPORTED";
  case RTC::OUT_OF_RESOURCES: return "OUT_OF_RESOURCES";
  case RTC::PRECONDITION_NOT_MET: return "PRECONDITION_NOT_MET";
  // The number is kept for the same reason: an unnamed 42 gives "return code 42".
  default: return "return code " + std::to_string(code);
  }
}

std::string portStatusName(OpenRTM::PortStatus status)
{
  switch (status) {
  case OpenRTM::PORT_OK: return "PORT_OK";
  case OpenRTM::PORT_ERROR: return "PORT_ERROR";
  case OpenRTM::BUFFER_FULL: return "BUFFER_FULL";
  case OpenRTM::BUFFER_EMPTY: return "BUFFER_EMPTY";
  case OpenRTM::BUFFER_TIMEOUT: return "BUFFER_TIMEOUT";
  case OpenRTM::UNKNOWN_ERROR: return "UNKNOWN_ERROR";
  default: return "status " + std::to_string(static_cast<int>(status));
  }
}

} // namespace atlasmind::client

// The host layer's diagnostics: one terse line on stderr per real problem,
// nothing on a normal start, so that the component's own lines stand out.
#ifndef RTM_SYSTEM_LOGGER_H
#define RTM_SYSTEM_LOGGER_H

#include <string>

namespace RTC {
namespace Logger {
// Writes "rtm: <message>" and a newline to stderr (one write, so lines
// of several threads do not interleave) unless logging is disabled.
void problem(const std::string& message);
// logger.enable: NO silences problem().
void setEnabled(bool enabled);
} // namespace Logger
// "RTC_OK", "BAD_PARAMETER", ... for messages.
const char* toString(int return_code);
} // namespace RTC

#endif

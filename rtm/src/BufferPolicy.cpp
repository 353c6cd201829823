// Reading a buffer policy from a connector's "buffer.*" properties.
#include <rtm/BufferBase.h>

#include <cmath>

#include <coil/Properties.h>
#include <coil/stringutil.h>

namespace RTC {

namespace {

std::string normalized(const coil::Properties& prop, const std::string& key) {
  return coil::toLower(coil::eraseBothEndsBlank(prop.getProperty(key)));
}

// A finite, non-negative number of seconds; `def` otherwise.
double seconds(const coil::Properties& prop, const std::string& key, double def) {
  double value = 0.0;
  const std::string text = prop.getProperty(key);
  if (!coil::stringTo(value, text.c_str()) || !std::isfinite(value) || value < 0.0) return def;
  return value;
}

}  // namespace

BufferPolicy BufferPolicy::fromProperties(const coil::Properties& buffer) {
  BufferPolicy policy;

  unsigned long long length = 0;
  const std::string lengthText = buffer.getProperty("length");
  if (coil::stringTo(length, lengthText.c_str()) && length > 0) {
    policy.length = static_cast<std::size_t>(length);
  }

  const std::string full = normalized(buffer, "write.full_policy");
  if (full == "overwrite") {
    policy.fullPolicy = OVERWRITE;
  } else if (full == "do_nothing") {
    policy.fullPolicy = DO_NOTHING_WHEN_FULL;
  } else if (full == "block") {
    policy.fullPolicy = BLOCK_WHEN_FULL;
  }
  policy.writeTimeout = seconds(buffer, "write.timeout", policy.writeTimeout);

  const std::string empty = normalized(buffer, "read.empty_policy");
  if (empty == "readback") {
    policy.emptyPolicy = READBACK;
  } else if (empty == "do_nothing") {
    policy.emptyPolicy = DO_NOTHING_WHEN_EMPTY;
  } else if (empty == "block") {
    policy.emptyPolicy = BLOCK_WHEN_EMPTY;
  }
  policy.readTimeout = seconds(buffer, "read.timeout", policy.readTimeout);
  return policy;
}

BufferBase::~BufferBase() = default;

const char* toString(BufferBase::ReturnCode code) {
  switch (code) {
    case BufferBase::BUFFER_OK: return "BUFFER_OK";
    case BufferBase::BUFFER_ERROR: return "BUFFER_ERROR";
    case BufferBase::BUFFER_FULL: return "BUFFER_FULL";
    case BufferBase::BUFFER_EMPTY: return "BUFFER_EMPTY";
    case BufferBase::NOT_SUPPORTED: return "NOT_SUPPORTED";
    case BufferBase::TIMEOUT: return "TIMEOUT";
    case BufferBase::PRECONDITION_NOT_MET: return "PRECONDITION_NOT_MET";
  }
  return "UNKNOWN";
}

}  // namespace RTC

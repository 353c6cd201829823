// Reading a buffer policy from a connector's "buffer.*" properties.
#include <rtm/BufferBase.h>

#include <cmath>
#include <malloc.h>
#include <cstddef>
#include <utility>

#include <coil/Properties.h>
#include <coil/stringutil.h>

namespace RTC {

namespace {

// The policy whose name (any case, blanks around it allowed) is the value
// of `key`; `def` when there is none of that name.
template <class Policy, std::size_t N>
Policy named(const coil::Properties& prop, const std::string& key, const std::pair<const char*, Policy> (&names)[N],
             Policy def)
{
  const std::string text = coil::toLower(coil::eraseBothEndsBlank(prop.getProperty(key)));
  for (const auto& name : names) {
    if (text == name.first) return name.second;
  }
  return def;
}

// A finite, non-negative number of seconds; `def` otherwise.
double seconds(const coil::Properties& prop, const std::string& key, double def)
{
  double value = 0.0;
  const std::string text = prop.getProperty(key);
  if (!coil::stringTo(value, text.c_str()) || !std::isfinite(value) || value < 0.0) return def;
  return value;
}

} // namespace

BufferPolicy BufferPolicy::fromProperties(const coil::Properties& buffer)
{
  BufferPolicy policy;

  unsigned long long length = 0;
  const std::string lengthText = buffer.getProperty("length");
  if (coil::stringTo(length, lengthText.c_str()) && length > 0) {
    policy.length = static_cast<std::size_t>(length);
  }

  static const std::pair<const char*, FullPolicy> kFullPolicies[] = {
    {"overwrite", OVERWRITE}, {"do_nothing", DO_NOTHING_WHEN_FULL}, {"block", BLOCK_WHEN_FULL}};
  policy.fullPolicy = named(buffer, "write.full_policy", kFullPolicies, policy.fullPolicy);
  policy.writeTimeout = seconds(buffer, "write.timeout", policy.writeTimeout);

  static const std::pair<const char*, EmptyPolicy> kEmptyPolicies[] = {
    {"readback", READBACK}, {"do_nothing", DO_NOTHING_WHEN_EMPTY}, {"block", BLOCK_WHEN_EMPTY}};
  policy.emptyPolicy = named(buffer, "read.empty_policy", kEmptyPolicies, policy.emptyPolicy);
  policy.readTimeout = seconds(buffer, "read.timeout", policy.readTimeout);
  return policy;
}

BufferBase::~BufferBase() = default;

void releaseFreeMemory()
{
  ::malloc_trim(0);
}

} // namespace RTC

// String helpers and the strict string-to-value conversions used by
// configuration parameters.
#ifndef COIL_STRINGUTIL_H
#define COIL_STRINGUTIL_H

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace coil {
typedef std::vector<std::string> vstring;

std::string eraseHeadBlank(const std::string& str);
std::string eraseTailBlank(const std::string& str);
std::string eraseBothEndsBlank(const std::string& str);
std::string toLower(std::string str);
std::string toUpper(std::string str);
// Splits at every delimiter; each part is trimmed. An empty input gives an
// empty list.
vstring split(const std::string& input, const std::string& delimiter, bool ignore_empty = false);
// "YES"/"yes"/"true"/"1" style flags; def when the value is neither.
bool toBool(const std::string& str, bool def);
bool isTrue(const std::string& str); // YES, TRUE, ON, 1 (any case)
bool includes(const vstring& list, const std::string& value, bool ignore_case = true);
bool includes(const std::string& list, const std::string& value, bool ignore_case = true);
std::string flatten(const vstring& list, const std::string& delimiter = ", ");
std::string escape(const std::string& str);
std::string unescape(const std::string& str);
template <typename T>
std::string otos(T n)
{
  std::ostringstream os;
  os << n;
  return os.str();
}

namespace detail {
// Parses the whole of str (surrounding blanks allowed) as T.
template <typename T>
bool parseNumber(T& val, const char* str)
{
  if (str == nullptr) return false;
  const std::string s = eraseBothEndsBlank(str);
  if (s.empty()) return false;
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  if constexpr (std::is_floating_point_v<T>) {
    const long double v = std::strtold(begin, &end);
    if (errno == ERANGE || end != begin + s.size()) return false;
    if (v > static_cast<long double>(std::numeric_limits<T>::max()) ||
        v < -static_cast<long double>(std::numeric_limits<T>::max()))
      return false;
    val = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_signed_v<T>) {
    const long long v = std::strtoll(begin, &end, 10);
    if (errno == ERANGE || end != begin + s.size()) return false;
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
      return false;
    val = static_cast<T>(v);
    return true;
  } else {
    if (s[0] == '-') return false;
    const unsigned long long v = std::strtoull(begin, &end, 10);
    if (errno == ERANGE || end != begin + s.size()) return false;
    if (v > static_cast<unsigned long long>(std::numeric_limits<T>::max())) return false;
    val = static_cast<T>(v);
    return true;
  }
}
} // namespace detail

// Converts str into val. Returns false, leaving val unchanged, when str is
// null or does not convert as a whole. std::string takes the string as it
// is; numbers must be complete and in range; bool accepts
// true/false/yes/no/on/off/1/0 in any case; char takes exactly one
// character; other types go through operator>> and must consume it all.
template <typename T>
bool stringTo(T& val, const char* str)
{
  if (str == nullptr) return false;
  if constexpr (std::is_same_v<T, bool>) {
    const std::string s = toLower(eraseBothEndsBlank(str));
    if (s == "true" || s == "yes" || s == "on" || s == "1") {
      val = true;
      return true;
    }
    if (s == "false" || s == "no" || s == "off" || s == "0") {
      val = false;
      return true;
    }
    return false;
  } else if constexpr (std::is_same_v<T, char>) {
    if (str[0] == '\0' || str[1] != '\0') return false;
    val = str[0];
    return true;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return detail::parseNumber(val, str);
  } else {
    std::istringstream is(str);
    T tmp;
    if (!(is >> tmp)) return false;
    is >> std::ws;
    if (!is.eof()) return false;
    val = tmp;
    return true;
  }
}

template <>
inline bool stringTo<std::string>(std::string& val, const char* str)
{
  if (str == nullptr) return false;
  val = str;
  return true;
}
} // namespace coil

#endif

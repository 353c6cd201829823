#include <coil/stringutil.h>

#include <algorithm>
#include <cctype>

namespace coil {
namespace {
bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

std::string eraseHeadBlank(const std::string& str)
{
  size_t i = 0;
  while (i < str.size() && isBlank(str[i])) ++i;
  return str.substr(i);
}

std::string eraseTailBlank(const std::string& str)
{
  size_t n = str.size();
  // A blank escaped by a backslash belongs to the value.
  while (n > 0 && isBlank(str[n - 1]) && !(n >= 2 && str[n - 2] == '\\')) --n;
  return str.substr(0, n);
}

std::string eraseBothEndsBlank(const std::string& str)
{
  return eraseTailBlank(eraseHeadBlank(str));
}

std::string toLower(std::string str)
{
  std::transform(str.begin(), str.end(), str.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return str;
}

std::string toUpper(std::string str)
{
  std::transform(str.begin(), str.end(), str.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return str;
}

vstring split(const std::string& input, const std::string& delimiter, bool ignore_empty)
{
  vstring result;
  if (input.empty()) return result;
  if (delimiter.empty()) {
    result.push_back(eraseBothEndsBlank(input));
    return result;
  }
  size_t begin = 0;
  while (true) {
    const size_t pos = input.find(delimiter, begin);
    const std::string part =
      eraseBothEndsBlank(input.substr(begin, pos == std::string::npos ? std::string::npos : pos - begin));
    if (!(ignore_empty && part.empty())) result.push_back(part);
    if (pos == std::string::npos) break;
    begin = pos + delimiter.size();
  }
  return result;
}

bool isTrue(const std::string& str)
{
  return toBool(str, false);
}

bool toBool(const std::string& str, bool def)
{
  bool value = def;
  return stringTo(value, str.c_str()) ? value : def;
}

bool includes(const vstring& list, const std::string& value, bool ignore_case)
{
  const std::string v = ignore_case ? toLower(value) : value;
  for (const std::string& item : list)
    if ((ignore_case ? toLower(item) : item) == v) return true;
  return false;
}

bool includes(const std::string& list, const std::string& value, bool ignore_case)
{
  return includes(split(list, ","), value, ignore_case);
}

std::string flatten(const vstring& list, const std::string& delimiter)
{
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += delimiter;
    out += list[i];
  }
  return out;
}

std::string escape(const std::string& str)
{
  std::string out;
  for (char c : str) {
    switch (c) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\f': out += "\\f"; break;
    case '\\': out += "\\\\"; break;
    default: out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& str)
{
  std::string out;
  for (size_t i = 0; i < str.size(); ++i) {
    if (str[i] != '\\' || i + 1 == str.size()) {
      out += str[i];
      continue;
    }
    const char c = str[++i];
    switch (c) {
    case 't': out += '\t'; break;
    case 'n': out += '\n'; break;
    case 'r': out += '\r'; break;
    case 'f': out += '\f'; break;
    default: out += c; // \\, \:, \=, \  and any other escaped character
    }
  }
  return out;
}
} // namespace coil

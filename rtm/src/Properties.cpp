/*
 * Keeps string settings as a tree in which the dots of a key separate the levels, and reads and
 * writes them as text. Every node owns its children and carries both a value and a default; a
 * lookup falls back to the default while the value is empty. Writers reach a node through getNode,
 * which creates the missing levels, and readers through findNode, which does not. Merging and
 * storing walk the names that propertyNames lists, and load feeds its lines to setProperty.
 */
#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <istream>
#include <ostream>

namespace coil {
namespace {
// Empty parts are dropped, so a..b. gives a and b, and a key of dots alone gives no parts at all.
std::vector<std::string> splitKey(const std::string& key)
{
  std::vector<std::string> parts;
  std::string part;
  for (char c : key) {
    if (c == '.') {
      part = eraseBothEndsBlank(part);
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  part = eraseBothEndsBlank(part);
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The first of chars in line that no backslash escapes, or npos.
size_t findUnescaped(const std::string& line, const std::string& chars)
{
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
      continue;
    }
    if (chars.find(line[i]) != std::string::npos) return i;
  }
  return std::string::npos;
}

// Splits "key: value", "key=value" or "key value" at the first unescaped
// separator. The parts keep their escapes.
void splitKeyValue(const std::string& line, std::string& key, std::string& value)
{
  // Colon and equals sign are searched for first, so that "my key: 5" splits at the colon and not
  // at the blank; "rate 5" has neither and splits at the blank.
  size_t at = findUnescaped(line, ":=");
  if (at == std::string::npos) at = findUnescaped(line, " \t");
  if (at == std::string::npos) {
    key = line;
    value.clear();
    return;
  }
  key = line.substr(0, at);
  value = line.substr(at + 1);
}

bool endsWithContinuation(const std::string& line)
{
  // An odd number of trailing backslashes means the last one is unescaped and continues the line;
  // two form one escaped backslash, and the line ends.
  size_t count = 0;
  for (size_t i = line.size(); i > 0 && line[i - 1] == '\\'; --i) ++count;
  return count % 2 == 1;
}

const std::string& emptyString()
{
  static const std::string empty;
  return empty;
}
} // namespace

Properties::Properties(const std::string& name, const std::string& value) : m_name(name), m_value(value) {}

Properties::Properties(const char* const defaults[], long num)
{
  setDefaults(defaults, num);
}

Properties::Properties(const Properties& other)
  : m_name(other.m_name), m_value(other.m_value), m_default(other.m_default)
{
  copyFrom(other);
}

Properties& Properties::operator=(const Properties& other)
{
  if (this == &other) return *this;
  clear();
  m_name = other.m_name;
  m_value = other.m_value;
  m_default = other.m_default;
  copyFrom(other);
  return *this;
}

Properties::~Properties()
{
  clear();
}

// Copies the whole subtree, since the copy constructor calls this again for each child. It
// appends, which is why operator= clears m_leaf first.
void Properties::copyFrom(const Properties& other)
{
  for (const Properties* child : other.m_leaf) {
    Properties* copy = new Properties(*child);
    copy->m_root = this;
    m_leaf.push_back(copy);
  }
}

void Properties::clear()
{
  for (Properties* child : m_leaf) delete child;
  m_leaf.clear();
}

Properties* Properties::findChild(const std::string& name) const
{
  for (Properties* child : m_leaf)
    if (child->m_name == name) return child;
  return nullptr;
}

Properties* Properties::findNode(const std::string& key) const
{
  const std::vector<std::string> parts = splitKey(key);
  if (parts.empty()) return nullptr;
  const Properties* node = this;
  for (const std::string& part : parts) {
    node = node->findChild(part);
    if (node == nullptr) return nullptr;
  }
  return const_cast<Properties*>(node);
}

Properties& Properties::getNode(const std::string& key)
{
  Properties* node = this;
  for (const std::string& part : splitKey(key)) {
    Properties* child = node->findChild(part);
    if (child == nullptr) {
      child = new Properties(part);
      child->m_root = node;
      node->m_leaf.push_back(child);
    }
    node = child;
  }
  return *node;
}

bool Properties::createNode(const std::string& key)
{
  if (key.empty() || findNode(key) != nullptr) return false;
  getNode(key);
  return true;
}

// Takes out a direct child; the name is compared whole, not split at dots. The node is no longer
// deleted with this tree, so the caller has to delete it.
Properties* Properties::removeNode(const std::string& leaf_name)
{
  for (auto it = m_leaf.begin(); it != m_leaf.end(); ++it) {
    if ((*it)->m_name == leaf_name) {
      Properties* node = *it;
      m_leaf.erase(it);
      node->m_root = nullptr;
      return node;
    }
  }
  return nullptr;
}

const std::string& Properties::operator[](const std::string& key) const
{
  const Properties* node = splitKey(key).empty() ? this : findNode(key);
  if (node == nullptr) return emptyString();
  return node->m_value.empty() ? node->m_default : node->m_value;
}

// Reading through this overload changes the tree: missing nodes are created, and a default is
// copied into an empty value so that the caller's reference shows it. The const overload does
// neither.
std::string& Properties::operator[](const std::string& key)
{
  Properties& node = getNode(key);
  if (node.m_value.empty() && !node.m_default.empty()) node.m_value = node.m_default;
  return node.m_value;
}

std::string Properties::getProperty(const std::string& key) const
{
  return static_cast<const Properties&>(*this)[key];
}

std::string Properties::getProperty(const std::string& key, const std::string& def) const
{
  const std::string& value = static_cast<const Properties&>(*this)[key];
  return value.empty() ? def : value;
}

std::string Properties::getDefault(const std::string& key) const
{
  const Properties* node = findNode(key);
  return node == nullptr ? std::string() : node->m_default;
}

std::string Properties::setProperty(const std::string& key, const std::string& value)
{
  Properties& node = getNode(key);
  std::string old = node.m_value;
  node.m_value = value;
  return old;
}

std::string Properties::setDefault(const std::string& key, const std::string& value)
{
  Properties& node = getNode(key);
  std::string old = node.m_default;
  node.m_default = value;
  node.m_value = value;
  return old;
}

// num counts strings, not pairs: 4 means two names with their values. A negative num reads on
// until a null or empty name, so such an array needs that terminator.
void Properties::setDefaults(const char* const defaults[], long num)
{
  if (defaults == nullptr) return;
  for (long i = 0; num < 0 || i < num; i += 2) {
    if (defaults[i] == nullptr || defaults[i][0] == '\0') break;
    const char* value = defaults[i + 1] == nullptr ? "" : defaults[i + 1];
    setDefault(eraseBothEndsBlank(defaults[i]), eraseBothEndsBlank(value));
  }
}

void Properties::collectNames(const std::string& prefix, std::vector<std::string>& names) const
{
  for (const Properties* child : m_leaf) {
    const std::string name = prefix.empty() ? child->m_name : prefix + "." + child->m_name;
    // An inner node is listed only if it has a value of its own. With a.b set and a empty the
    // result is a.b alone; once a has a value, a comes before a.b.
    if (child->m_leaf.empty() || !child->m_value.empty()) names.push_back(name);
    child->collectNames(name, names);
  }
}

std::vector<std::string> Properties::propertyNames() const
{
  std::vector<std::string> names;
  collectNames("", names);
  return names;
}

// The other tree's effective values land in m_value here, its defaults included; names it does not
// list keep what they have.
Properties& Properties::operator<<(const Properties& other)
{
  if (this == &other) return *this;
  for (const std::string& name : other.propertyNames()) {
    const Properties* src = other.findNode(name);
    setProperty(name, src->m_value.empty() ? src->m_default : src->m_value);
  }
  return *this;
}

bool Properties::load(std::istream& in)
{
  // One logical line (continuations joined) becomes one property.
  const auto take = [this](const std::string& text) {
    std::string key, value;
    splitKeyValue(text, key, value);
    // Unescaping waits until after the split, or an escaped separator inside the key would be
    // taken for the real one.
    key = unescape(eraseBothEndsBlank(key));
    if (!key.empty()) setProperty(key, unescape(eraseBothEndsBlank(value)));
  };
  std::string line;
  std::string pending;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = eraseHeadBlank(line);
    // Comment marks and blank lines are skipped only while nothing is pending. After a continued
    // line, a line that starts with # is part of the value.
    if (pending.empty() && (line.empty() || line[0] == '#' || line[0] == '!')) continue;
    if (endsWithContinuation(line)) {
      line.pop_back();
      pending += line;
      continue;
    }
    pending += line;
    take(pending);
    pending.clear();
  }
  if (!pending.empty()) take(pending);
  return in.eof() || !in.bad();
}

void Properties::store(std::ostream& out) const
{
  for (const std::string& name : propertyNames()) {
    std::string key;
    // The backslash keeps load from splitting inside the key.
    for (char c : name) {
      if (c == ':' || c == '=' || c == ' ' || c == '\\') key += '\\';
      key += c;
    }
    out << key << ": " << escape(getProperty(name)) << "\n";
  }
}

std::ostream& operator<<(std::ostream& out, const Properties& prop)
{
  prop.store(out);
  return out;
}
} // namespace coil

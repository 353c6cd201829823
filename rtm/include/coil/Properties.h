// Hierarchical key/value configuration: "a.b.c: value" lines become a tree
// of nodes a -> b -> c. Used for the manager's configuration, component
// profiles, component properties and configuration sets.
#ifndef COIL_PROPERTIES_H
#define COIL_PROPERTIES_H

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace coil {
class Properties
{
public:
  explicit Properties(const std::string& name = "", const std::string& value = "");
  // A table of key/value pairs, terminated by an empty key.
  explicit Properties(const char* const defaults[], long num = -1);
  Properties(const Properties& other);
  Properties& operator=(const Properties& other);
  ~Properties();

  const std::string& getName() const { return m_name; }
  const std::string& getValue() const { return m_value; }
  const std::string& getDefaultValue() const { return m_default; }
  const std::vector<Properties*>& getLeaf() const { return m_leaf; }
  const Properties* getRoot() const { return m_root; }

  // The value of a dotted key; its default value when it has none; ""
  // (or def) when the key does not exist.
  const std::string& operator[](const std::string& key) const;
  // The value of a dotted key, created empty when missing.
  std::string& operator[](const std::string& key);
  std::string getProperty(const std::string& key) const;
  std::string getProperty(const std::string& key, const std::string& def) const;
  std::string getDefault(const std::string& key) const;
  // Sets the value, creating the nodes on the way. Returns the old value.
  std::string setProperty(const std::string& key, const std::string& value);
  std::string setDefault(const std::string& key, const std::string& value);
  void setDefaults(const char* const defaults[], long num = -1);

  // The node of a dotted key, nullptr when missing.
  Properties* findNode(const std::string& key) const;
  // The node of a dotted key, created when missing.
  Properties& getNode(const std::string& key);
  bool createNode(const std::string& key); // false when it already exists
  // Detaches and returns the direct child of that name (caller deletes it),
  // nullptr when missing.
  Properties* removeNode(const std::string& leaf_name);
  Properties* hasKey(const std::string& key) const { return findNode(key); }
  void clear();

  // The dotted names of all nodes that carry a value: every node without
  // children, and every inner node whose value is not empty. Insertion order.
  std::vector<std::string> propertyNames() const;
  size_t size() const { return propertyNames().size(); }

  // Merges other into this: every named value of other overrides ours.
  Properties& operator<<(const Properties& other);

  // Reads the configuration-file syntax: "key: value", "key = value" or
  // "key value"; '#' and '!' start comment lines; a trailing '\' continues
  // a line; '\' escapes a separator. Returns false when the stream failed
  // before its end.
  bool load(std::istream& in);
  // Writes "key: value" lines that load() reads back.
  void store(std::ostream& out) const;

private:
  Properties* findChild(const std::string& name) const;
  void collectNames(const std::string& prefix, std::vector<std::string>& names) const;
  void copyFrom(const Properties& other);

  std::string m_name;
  std::string m_value;
  std::string m_default;
  std::vector<Properties*> m_leaf;
  Properties* m_root = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Properties& prop);
} // namespace coil

#endif

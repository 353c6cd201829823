// The configuration sets of a component, as `status` and `set` read them.
#pragma once

#include <SDOPackage.hh>

#include <string>

namespace atlasmind::tools {

// The id of the active set; empty with `pending` set when values were set
// since the last activate_configuration_set.
std::string activeSetId(SDOPackage::Configuration_ptr config, bool& pending);

} // namespace atlasmind::tools

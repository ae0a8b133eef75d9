// The options file a new project starts with: every option with its default, commented out,
// under a line on what it does. Loaded as it is, it means "all defaults".
#pragma once

#include <string>
#include <vector>

#include "config/option_table.hpp"

namespace recap::config {

// YAML text listing each option, in the table's order, as "# name: default" under
// "# description" (and the permitted values, where the option has some). Removing the "# "
// of a setting's line gives valid YAML for that default: text is double-quoted, numbers and
// booleans are written as YAML reads them back.
std::string commented_options(const std::vector<OptionDeclaration>& options = option_table());

}  // namespace recap::config

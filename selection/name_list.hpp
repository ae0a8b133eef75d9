// Writing a list of file names for the console, each quoted so that blanks, quotes and
// invisible characters in a name can be seen: ['a.mp4', "it's.mp4", 'tab\there.mp4'].
#pragma once

#include <string>
#include <vector>

namespace recap::selection {

// One name between quotes: single quotes, or double quotes when the name holds a single
// quote and no double quote. Backslashes and the enclosing quote are escaped; tab, line
// feed and carriage return as \t \n \r; other control, format, private-use, unassigned and
// separator characters (but the plain blank) as \xHH, \uHHHH or \UHHHHHHHH.
std::string quote_name(const std::string& name);

// The quoted names between square brackets, separated by a comma and a blank.
std::string format_name_list(const std::vector<std::string>& names);

}  // namespace recap::selection

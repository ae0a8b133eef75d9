// The checks of option values that need no cutting: done first, so that a typo costs no
// waiting.
#pragma once

#include "config/option_table.hpp"

namespace recap::app {

// Colours, fonts (the intro font only for an intro title), the lengths that must be above 0,
// and the output's container and folder. Throws OptionsError naming the option.
void check_option_values(const config::RecapOptions& options);

}  // namespace recap::app

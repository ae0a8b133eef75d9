#include "selection/spreadsheet.hpp"

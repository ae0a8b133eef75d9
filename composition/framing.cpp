#include "composition/framing.hpp"

// Ending a fuzzing run when a property of the output does not hold, saying which one, so
// that the report shows more than a bare "deadly signal".
#pragma once

#include <cstdio>
#include <cstdlib>

namespace recap::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz: property broken: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace recap::fuzz

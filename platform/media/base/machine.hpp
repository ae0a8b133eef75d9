// What the machine offers this process: the cores it may run on and the memory it may use.
#pragma once

#include <cstdint>

namespace recap::media {

struct Machine {
  unsigned cores = 1;        // that this process may run on
  std::uint64_t memory = 0;  // bytes; 0: not known
  static Machine this_one();
};

// The cores this process may run on: those of its CPU affinity mask (taskset, a container's
// cpuset), fewer when a cgroup's CPU quota allows less time than that; at least 1.
unsigned usable_cores();

}  // namespace recap::media

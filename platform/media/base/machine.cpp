/*
 * Works out how many cores and how much memory this process may use, taking the tighter of what
 * the system reports and what the cgroup files allow. A cgroup limit that cannot be read or parsed
 * counts as absent, so the system's own figure then stands.
 */
#include "platform/media/base/machine.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

namespace recap::media {
namespace {

// The cgroup (v2) CPU quota in cores, 0 when there is none.
double cgroup_cores() {
  std::ifstream in("/sys/fs/cgroup/cpu.max");
  std::string quota;
  double period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
  try {
    return std::stod(quota) / period;
  } catch (...) {
    return 0;
  }
}

std::uint64_t memory_limit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  std::uint64_t memory = pages > 0 && page > 0
                             ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                             : 0;
  std::ifstream in("/sys/fs/cgroup/memory.max");
  std::string limit;
  if (in >> limit && limit != "max") {
    try {
      const std::uint64_t bytes = std::stoull(limit);
      if (bytes > 0 && (memory == 0 || bytes < memory)) memory = bytes;
    } catch (...) {
    }
  }
  return memory;
}

}  // namespace

unsigned usable_cores() {
  unsigned cores = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  // A quota of 150000 per period of 100000 is 1.5 cores, rounded up to 2, so a fraction of a core
  // never becomes 0.
  if (const double quota = cgroup_cores(); quota > 0)
    cores = std::min(cores, static_cast<unsigned>(std::ceil(quota)));
  // hardware_concurrency may return 0 when the count is not known.
  return std::max(1u, cores);
}

Machine Machine::this_one() {
  Machine m;
  m.cores = usable_cores();
  m.memory = memory_limit();
  return m;
}

}  // namespace recap::media

#include "platform/chorus/chorus.hpp"

#include "platform/error.hpp"

namespace recap::chorus {

std::optional<double> find_chorus(const std::string& path) {
  throw NotImplementedError(path + ": the chorus finder is not built yet");
}

}  // namespace recap::chorus

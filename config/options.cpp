#include "config/options.hpp"

#include "platform/error.hpp"

namespace recap::config {

nlohmann::ordered_json load_yaml(const std::filesystem::path& p) {
  throw NotImplementedError(p.string() + ": options loading is not built yet");
}
nlohmann::ordered_json read_yaml(const std::filesystem::path& finput, const std::filesystem::path&) {
  return load_yaml(finput);
}

}  // namespace recap::config

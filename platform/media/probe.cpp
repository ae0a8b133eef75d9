#include "platform/media/probe.hpp"

#include "platform/error.hpp"

namespace recap::media {

SourceInfo probe(const std::string& path) {
  throw NotImplementedError(path + ": media probing is not built yet");
}

}  // namespace recap::media

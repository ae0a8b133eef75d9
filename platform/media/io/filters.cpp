// Apart from the other wrappers, so that a program that only reads sound (chorus-find) does not
// load libavfilter and the many libraries it brings.
#include <algorithm>

#include "platform/media/io/ffmpeg.hpp"

namespace recap::media::av {

bool has_filter(const std::string& name, const std::vector<std::string>& missing) {
  return std::find(missing.begin(), missing.end(), name) == missing.end() &&
         avfilter_get_by_name(name.c_str()) != nullptr;
}

}  // namespace recap::media::av

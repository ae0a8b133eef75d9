/*
 * Defines the renderer's entry points: both format checks let any path through, and render()
 * throws NotImplementedError with the output path in its message.
 */
#include "platform/media/render.hpp"

#include "platform/error.hpp"

namespace recap::media {

bool output_format_supported(const std::string&) { return true; }
void check_output_format(const std::string&) {}

void render(const Clip&, const std::string& output_path, const RenderSettings&, const ProgressFn&) {
  throw NotImplementedError(output_path + ": the renderer is not built yet");
}

}  // namespace recap::media

// Writes a composition of clips to a video file, in-process on FFmpeg's libraries.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/media/clip.hpp"

namespace recap::media {

struct RenderSettings {
  int crf = 20;                   // H.264 constant rate factor (VP9 uses its own scale)
  std::string preset = "medium";  // x264 preset
  int audio_bitrate = 192000;     // bits per second
  double max_frame_rate = 60;     // output rate: the highest source rate, capped here
  double loudness_target = -14;   // LUFS, EBU R128 integrated
  double true_peak_ceiling = -1;  // dBTP
  // Set from a signal handler to stop the run; render() then throws InterruptedError.
  const std::atomic<bool>* cancel = nullptr;
};

struct RenderProgress {
  double done_seconds = 0;   // of output written so far
  double total_seconds = 0;  // of the whole output
  double elapsed_seconds = 0;
};

using ProgressFn = std::function<void(const RenderProgress&)>;

// The containers the renderer can write, by file extension (".mp4" -> true).
bool output_format_supported(const std::string& path);
// Throws MediaError naming the path when its extension matches no supported container.
void check_output_format(const std::string& path);

// Encodes `recap` (a composite) into `output_path`. The output is written to a temporary
// file beside it and renamed over it only when complete: a failure leaves an existing file
// as it was and no partial file. Throws MediaError (or InterruptedError).
void render(const Clip& recap, const std::string& output_path, const RenderSettings& settings,
            const ProgressFn& progress = {});

}  // namespace recap::media

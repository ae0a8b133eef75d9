// What the renderer is asked for: the output's quality, limits and chapters.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace recap::media {

// A named point of the output that players list and jump to; it lasts until the next one
// (the last until the end).
struct Chapter {
  double start = 0;   // seconds
  std::string title;  // UTF-8
  bool operator==(const Chapter&) const = default;
};

// Damaged data met in a clip's source, passed over as players pass over it: the file, where
// the clip's cut starts in it, and the damaged stretch, in seconds from the file's start.
struct SourceDamage {
  std::string path;
  double cut_start = 0;
  double from = 0, to = 0;
};

struct RenderSettings {
  int crf = 20;                   // H.264 constant rate factor (VP9: crf + 12 on its scale)
  std::string preset = "medium";  // x264 preset (VP9: the fast ones pick realtime speed)
  int audio_bitrate = 192000;     // bits per second
  double max_frame_rate = 60;     // output rate: the highest source rate, capped here
  double loudness_target = -14;   // LUFS, EBU R128 integrated
  double true_peak_ceiling = -1;  // dBTP
  std::vector<Chapter> chapters;  // by start; none for a file without chapters
  // A smaller frame: everything is drawn at this height (the width in proportion, even),
  // pictures decoded straight to their scaled layer size and captions laid out as on the
  // full frame, only smaller. 0: the recap's own size.
  int canvas_height = 0;
  // Speed over fidelity, for a draft: decoders skip their in-loop deblocking.
  bool draft = false;
  // Set from a signal handler to stop the run; render() then throws InterruptedError.
  const std::atomic<bool>* cancel = nullptr;
  // Told once for each clip whose source holds damaged data within the cut; called from the
  // renderer's worker threads, at times from two at once.
  std::function<void(const SourceDamage&)> on_damage;
};

}  // namespace recap::media

// What the renderer is asked for: the output's quality, limits and chapters, and how its
// sources are decoded. Each part of the renderer is handed only the fields it acts on.
#pragma once

#include <atomic>
#include <cstddef>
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

// The filter swscale brings pictures to their layer's size with.
enum class ScalingQuality {
  sharp,  // bicubic
  fast,   // fast bilinear: the cheapest, for drafts
};

// How a source's pictures are decoded and made ready for the canvas.
struct DecodeSettings {
  // Decoder threads per source, at most the machine's cores. More than four hardly decode
  // faster at 4K (the encoder has the cores) but each holds pictures of its own.
  int decoder_threads = 4;
  // Decoders skip their in-loop deblocking: faster, a little blockier.
  bool skip_loop_filter = false;
  ScalingQuality scaling = ScalingQuality::sharp;
  // libavfilter filters taken as missing even where this build has them, so that what
  // happens without them can be tried (tests); empty for the program.
  std::vector<std::string> missing_filters;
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
  DecodeSettings decode;
  // Sources are opened this long before their first frame, so that a file's sound is
  // measured and its first pictures decoded (from the key frame before the cut) in time.
  double lookahead_seconds = 6;
  // Bytes of pictures each open source may decode ahead of the one drawn; at least four
  // pictures whatever this says (0).
  std::size_t queue_bytes = 0;
  // The pictures are drawn and encoded in this many consecutive parts of the timeline side by
  // side, joined into one stream; 0: as many as the machine's cores and memory make worth it
  // (the environment variable RECAP_SEGMENTS, when set, overrides that choice).
  int segments = 0;
  // Bytes of encoded pictures a part holds in memory while the parts before it are written;
  // the rest waits in a nameless file beside the output.
  std::size_t part_held_bytes = std::size_t{16} << 20;
  // Every picture encoded exactly (H.264 at qp 0, lossless VP9), for comparing renders.
  bool lossless = false;
  // Set from a signal handler to stop the run; render() then throws InterruptedError.
  const std::atomic<bool>* cancel = nullptr;
  // Told once for each clip whose source holds damaged data within the cut; called from the
  // renderer's worker threads, at times from two at once.
  std::function<void(const SourceDamage&)> on_damage;
};

}  // namespace recap::media

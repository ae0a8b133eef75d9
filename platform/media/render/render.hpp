// Writes a composition of clips to a video file, in-process on FFmpeg's libraries.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/base/settings.hpp"
#include "platform/media/timeline/clip.hpp"

namespace recap::media {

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

// Encodes `recap` (a composite) into `output_path`: .mp4/.mov/.mkv as H.264 High (yuv420p,
// BT.709) with AAC, .webm as VP9 with Opus; MP4 and MOV with the index at the front. The
// chapters go into Matroska's and WebM's own chapter list, and into MP4 and MOV as a chapter
// list in the index (Nero's `chpl`: the first 255 chapters, titles cut to 255 bytes), never
// as a track of their own. The frame is the recap's size (or canvas_height's), the rate the
// highest source rate (at most max_frame_rate, 30 without moving pictures), the sound 48 kHz
// stereo.
//
// How clips are drawn:
// - Times become frames and samples by one rule: time t is frame round(t * rate) and sample
//   round(t * 48000); a clip from t0 lasting d covers [pos(t0), pos(t0 + d)). Cuts are exact
//   to the frame in any container (decoded from the key frame before the cut, which a seek
//   in a file without an index may pass: it is then sought again earlier); each source's
//   sound is padded or trimmed to exactly its clip's samples.
// - A layer shows only while it lasts: a composition that outlasts its layers (an intro
//   picture longer than its clip) is black where no layer is left. Where no layer covers a
//   composition's frame it is black; pictures with transparency let what is beneath show.
// - Sources are shown upright (display matrix) at their layer's size; past a file's last
//   picture its last one is held; a file without picture is black, without sound silent.
// - Sound of layers that overlap is summed as it is, each with its fades along their curves
//   (FadeCurve); where two sources or more sound at once, the sum is held at or under
//   true_peak_ceiling by a gain ride over that stretch alone (see peak_ride).
// - normalizes_audio(): the cut's sound is brought to loudness_target LUFS (EBU R128) with a
//   static gain, peaks over true_peak_ceiling held by a look-ahead limiter, the gain then
//   corrected for what limiting took away, and the clip lowered if its true peak still
//   passes the ceiling. Silence stays silent.
//
// The output is written to a hidden temporary file beside it (same extension) and renamed
// over it only when complete: a failure or cancellation leaves an existing file as it was
// and no partial file. An output that is one of the inputs is refused. `progress` is called
// a few times a second from the calling thread. Throws MediaError (or InterruptedError).
void render(const Clip& recap, const std::string& output_path, const RenderSettings& settings,
            const ProgressFn& progress = {});

// The hidden file that the render of `output_path` by process `pid` writes until it is
// complete: ".NAME.partial-PID.EXT" in the output's folder (NAME the output's file name, EXT
// its extension, which picks the muxer).
std::string partial_file(const std::string& output_path, long pid);
// The process id in `file_name` (a name without folder) when it is the partial file of
// some render of `output_path`, else no value.
std::optional<long> partial_file_pid(const std::string& output_path, const std::string& file_name);

}  // namespace recap::media

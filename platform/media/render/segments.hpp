// The timeline in consecutive parts drawn and encoded side by side, for machines where one
// picture encoder leaves cores idle. Each part has its own feeds (sought to its first
// frame), compositor and picture encoder; every encoder has the same configuration, so each
// part's packets start on a key frame of the same stream, and they are written in order,
// with the sound, into the one output. No part is written anywhere but to the output: a
// later part's packets wait in memory until the parts before it are written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/base/machine.hpp"
#include "platform/media/base/settings.hpp"
#include "platform/media/io/encoder.hpp"
#include "platform/media/render/compositor.hpp"
#include "platform/media/render/queue.hpp"
#include "platform/media/timeline/timeline.hpp"

namespace recap::media {

// The number of parts for `plan`: settings.segments when set, else the environment variable
// RECAP_SEGMENTS when set (a whole number from 1), else segments_for(plan, this machine).
// Throws MediaError naming the variable when it holds anything else.
int segment_count(const Plan& plan, const RenderSettings& settings);

// One part where one picture encoder keeps the machine's cores busy at the plan's frame size
// (on a machine of ten cores or fewer at 1080p, and for a frame under 720 lines, a
// preview's, whose sources' decoding is what it waits for); else a part for every four or
// five cores, each at least `min_segment_seconds` long, and no more than a quarter of the
// memory holds.
constexpr double min_segment_seconds = 10;
int segments_for(const Plan& plan, const Machine& machine);

// The x264 (or VP9) threads of each of `count` parts: each part's share of the cores, and one
// more.
int encoder_threads(int count, unsigned cores);

// x264's look-ahead threads for an encoder of `threads` threads drawing `height` lines. On
// its own x264 gives the look-ahead a sixth of its threads, which leaves the encoder of a
// part (a few threads) one look-ahead thread: it then decides the frame types and the
// macroblock tree of every picture alone and holds the part back. A third of the threads
// keeps it ahead, in bands of at least 128 lines as x264 itself keeps them.
int lookahead_threads(int threads, int height);

// `count` consecutive spans covering the plan's frames, about equally long, each cut moved
// to the nearest frame (within a few seconds) that lies away from fades and crossfades.
std::vector<Span> cut_segments(const Plan& plan, int count);

// One output frame's picture and sound, as the compositor makes them.
struct Work {
  av::Frame picture;
  std::vector<float> left, right;
};

// Runs a compositor over `frames` in a thread of its own; stops and joins it on every way
// out. The work holds what the feeds read (CompositorSettings::feed): a picture, sound, or
// both.
class CompositorThread {
 public:
  CompositorThread(const Plan& plan, const CompositorSettings& settings, Span frames);
  ~CompositorThread();
  CompositorThread(const CompositorThread&) = delete;
  CompositorThread& operator=(const CompositorThread&) = delete;
  // The next frame's work, nothing after the last; rethrows the compositor's error.
  std::optional<Work> next() { return queue_.pop(); }
  void abort() { queue_.abort(); }

 private:
  void run(const Plan& plan, const CompositorSettings& settings, Span frames);

  BoundedQueue<Work> queue_;
  std::thread thread_;
};

struct SegmentedOutput {
  std::string file;        // written
  std::string shown_name;  // named in messages, and its extension picks the container
  EncoderConfig config;    // of every part
  double duration = 0;     // seconds
};

// Draws and encodes the parts `segments` of `plan` at the same time and writes them in
// order into `output.file`, with the sound, which is mixed and encoded once for the whole
// recap beside them. `progress` is called from the calling thread a
// few times a second with the frames encoded so far in all parts; `cancelled` is asked as
// often, and a true answer stops the run with InterruptedError.
void render_segments(const Plan& plan, const RenderSettings& settings,
                     const std::vector<Span>& segments, const SegmentedOutput& output,
                     const std::function<void(std::int64_t)>& progress,
                     const std::function<bool()>& cancelled);

}  // namespace recap::media

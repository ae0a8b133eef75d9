// One source clip being read for the timeline: its sound, levelled, and its pictures
// (SourcePictures), each with the output frame it comes on. A worker thread reads ahead
// into a short queue so that decoding overlaps encoding. The file is open only while the
// feed lives: the compositor makes it shortly before the clip is needed and drops it after.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "platform/media/base/settings.hpp"
#include "platform/media/io/ffmpeg.hpp"
#include "platform/media/render/queue.hpp"
#include "platform/media/source/pictures.hpp"
#include "platform/media/source/sound.hpp"
#include "platform/media/timeline/timeline.hpp"

namespace recap::media {

struct FeedSettings {
  DecodeSettings decode;
  std::size_t queue_bytes = 0;  // see RenderSettings
  double loudness_target = -14;
  double true_peak_ceiling = -1;
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(const SourceDamage&)> on_damage;  // see RenderSettings
  // What the feed reads: its sound (whole and levelled, before any picture; without it
  // sound() is empty) and its pictures (without them picture() gives none).
  bool sound = true;
  bool pictures = true;
};

class SourceFeed {
 public:
  // Reads `node`'s clip from output frame `first_frame` on (within node.frames; nothing: the
  // clip's first frame), its pictures sought exactly to that frame's time.
  SourceFeed(const PlanNode& node, Rational rate, const FeedSettings& settings,
             std::optional<std::int64_t> first_frame = std::nullopt);
  ~SourceFeed();
  SourceFeed(const SourceFeed&) = delete;
  SourceFeed& operator=(const SourceFeed&) = delete;

  const PlanNode& node() const { return node_; }
  // The clip's sound, one sample per output sample of node().samples. Waits for the worker;
  // rethrows its error.
  const StereoBuffer& sound();
  // The picture of output frame `frame` (asked for in increasing order, from the first
  // frame on, within node().frames), owned by the feed until the next call; nullptr when
  // the file has no picture (drawn black).
  const AVFrame* picture(std::int64_t frame);

 private:
  void work();
  void read_sound();
  void read_pictures();
  void tell_damage() const;

  const PlanNode& node_;
  Rational rate_;
  FeedSettings settings_;
  std::int64_t first_frame_;  // counted from the clip's first
  StereoBuffer sound_;
  std::promise<void> sound_done_;
  std::shared_future<void> sound_ready_;
  BoundedQueue<ShownPicture> queue_;  // one entry for each output frame, in order
  ShownPicture current_;              // the frame asked for last
  bool have_current_ = false;
  std::optional<Damage> sound_damage_, picture_damage_;
  std::thread worker_;
};

}  // namespace recap::media

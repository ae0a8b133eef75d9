// One source clip being read for the timeline: its sound, levelled, and its picture, one
// frame per output frame, scaled to its layer and upright. A worker thread reads ahead into
// a short queue so that decoding overlaps encoding. The file is open only while the feed
// lives: the compositor makes it shortly before the clip is needed and drops it after.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <thread>

#include "platform/media/io/ffmpeg.hpp"
#include "platform/media/render/queue.hpp"
#include "platform/media/render/render.hpp"
#include "platform/media/source/sound.hpp"
#include "platform/media/timeline/timeline.hpp"

namespace recap::media {

class SourceFeed {
 public:
  SourceFeed(const PlanNode& node, Rational rate, const RenderSettings& settings);
  ~SourceFeed();
  SourceFeed(const SourceFeed&) = delete;
  SourceFeed& operator=(const SourceFeed&) = delete;

  const PlanNode& node() const { return node_; }
  // The clip's sound, one sample per output sample of node().samples. Waits for the worker;
  // rethrows its error.
  const StereoBuffer& sound();
  // The picture of output frame `frame` (asked for in increasing order, within
  // node().frames), owned by the feed until the next call; nullptr when the file has no
  // picture (drawn black).
  const AVFrame* picture(std::int64_t frame);

 private:
  struct Item {
    std::int64_t index = 0;
    av::Frame frame;
  };
  void work();
  void read_sound();
  void read_pictures();
  void tell_damage() const;

  const PlanNode& node_;
  Rational rate_;
  RenderSettings settings_;
  StereoBuffer sound_;
  std::promise<void> sound_done_;
  std::shared_future<void> sound_ready_;
  BoundedQueue<Item> queue_;
  Item current_;
  bool have_current_ = false;
  std::optional<Damage> sound_damage_, picture_damage_;
  std::thread worker_;
};

}  // namespace recap::media

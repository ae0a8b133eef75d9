#include "platform/media/render/feed.hpp"

#include <algorithm>

#include "platform/media/source/loudness.hpp"
#include "platform/media/timeline/clip_node.hpp"

namespace recap::media {
namespace {

constexpr size_t least_queued_pictures = 4;

size_t queue_capacity(Size size, std::size_t queue_bytes) {
  const size_t picture = static_cast<size_t>(std::max(1, size.width)) *
                         static_cast<size_t>(std::max(1, size.height)) * 3 / 2;
  return std::max(least_queued_pictures, queue_bytes / picture);
}

}  // namespace

SourceFeed::SourceFeed(const PlanNode& node, Rational rate, const FeedSettings& settings,
                       std::optional<std::int64_t> first_frame)
    : node_(node),
      rate_(rate),
      settings_(settings),
      first_frame_(first_frame.value_or(node.frames.first) - node.frames.first),
      sound_ready_(sound_done_.get_future().share()),
      queue_(queue_capacity(node.size, settings.queue_bytes)) {
  worker_ = std::thread([this] { work(); });
}

SourceFeed::~SourceFeed() {
  queue_.abort();
  if (worker_.joinable()) worker_.join();
}

const StereoBuffer& SourceFeed::sound() {
  sound_ready_.get();
  return sound_;
}

const AVFrame* SourceFeed::picture(std::int64_t frame) {
  const std::int64_t wanted = frame - node_.frames.first;
  if (!started_) {
    ahead_ = queue_.pop();
    started_ = true;
  }
  while (ahead_ && ahead_->frame <= wanted) {
    shown_ = std::move(ahead_->picture);
    ahead_ = queue_.pop();
  }
  return shown_.get();
}

void SourceFeed::work() {
  try {
    read_sound();
  } catch (...) {
    sound_done_.set_exception(std::current_exception());
    queue_.fail(std::current_exception());
    return;
  }
  sound_done_.set_value();
  try {
    read_pictures();
    queue_.finish();
  } catch (...) {
    queue_.fail(std::current_exception());
  }
}

void SourceFeed::read_sound() {
  const Clip::Node& clip = *node_.clip;
  sound_ = media::read_sound(clip.source, clip.cut_start, node_.samples.size());
  if (clip.normalize_audio)
    normalize_loudness(sound_, settings_.loudness_target, settings_.true_peak_ceiling);
}

void SourceFeed::read_pictures() {
  const Clip::Node& clip = *node_.clip;
  if (!clip.source.has_video) return;
  SourcePictures pictures(clip.source, node_.size,
                          {clip.cut_start, rate_, node_.frames.size(), first_frame_},
                          settings_.decode, settings_.cancel);
  while (std::optional<ShownPicture> shown = pictures.next())
    if (!queue_.push(std::move(*shown))) return;
}

}  // namespace recap::media

#include "platform/media/render/feed.hpp"

#include <algorithm>

#include "platform/media/source/loudness.hpp"
#include "platform/media/timeline/clip_node.hpp"

namespace recap::media {
namespace {

constexpr size_t least_queued_pictures = 4;
// The longest a source's last packet is taken to last (a picture at 10 fps, sound frames).
constexpr double last_packet_length = 0.1;

// Entries are output frames; a picture shown on several frames is held once.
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
  while (!have_current_ || current_.frame < wanted) {
    std::optional<ShownPicture> item = queue_.pop();
    if (!item) break;
    current_ = std::move(*item);
    have_current_ = true;
  }
  return have_current_ ? current_.picture.get() : nullptr;
}

void SourceFeed::work() {
  try {
    if (settings_.sound) read_sound();
  } catch (...) {
    sound_done_.set_exception(std::current_exception());
    queue_.fail(std::current_exception());
    return;
  }
  sound_done_.set_value();
  try {
    if (settings_.pictures) read_pictures();
    tell_damage();
    queue_.finish();
  } catch (...) {
    queue_.fail(std::current_exception());
  }
}

// Damage within the cut is told once for the clip, over its picture and sound together;
// what lay only in what was read around the cut did not reach the recap, and a last packet
// cut off where the file's data stops is the end of a file cut short, told when it was
// probed.
void SourceFeed::tell_damage() const {
  if (!settings_.on_damage) return;
  const Clip::Node& clip = *node_.clip;
  std::optional<Damage> both;
  for (const std::optional<Damage>& d : {sound_damage_, picture_damage_}) {
    if (!d || d->to < clip.cut_start || d->from > clip.cut_end) continue;
    if (d->from > clip.source.duration - last_packet_length) continue;
    Damage in{std::max(d->from, clip.cut_start), std::min(d->to, clip.cut_end)};
    if (both)
      both = Damage{std::min(both->from, in.from), std::max(both->to, in.to)};
    else
      both = in;
  }
  if (both) settings_.on_damage({clip.source.path, clip.cut_start, both->from, both->to});
}

void SourceFeed::read_sound() {
  const Clip::Node& clip = *node_.clip;
  sound_ = media::read_sound(clip.source, clip.cut_start, node_.samples.size(), &sound_damage_);
  if (clip.normalize_audio)
    normalize_loudness(sound_, settings_.loudness_target, settings_.true_peak_ceiling);
}

void SourceFeed::read_pictures() {
  const Clip::Node& clip = *node_.clip;
  if (!clip.source.has_video) return;
  SourcePictures pictures(clip.source, node_.size,
                          {clip.cut_start, rate_, node_.frames.size(), first_frame_},
                          settings_.decode, settings_.cancel);
  // One entry for each output frame, so that the queue holds the same stretch of output
  // whatever the source's own rate.
  std::optional<ShownPicture> ahead = pictures.next();
  av::Frame shown;
  for (std::int64_t frame = first_frame_; frame < node_.frames.size(); ++frame) {
    if (settings_.cancel && settings_.cancel->load()) return;
    if (ahead && ahead->frame <= frame) {
      shown = std::move(ahead->picture);
      ahead = pictures.next();
    }
    if (!shown) return;  // the file gave no picture at all: drawn black
    if (!queue_.push({frame, av::ref_frame(shown.get())})) return;
  }
  picture_damage_ = pictures.damage();
}

}  // namespace recap::media

#include "platform/media/render/feed.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/media/io/demux.hpp"
#include "platform/media/picture/picture.hpp"
#include "platform/media/source/deinterlace.hpp"
#include "platform/media/source/loudness.hpp"
#include "platform/media/timeline/clip_node.hpp"

namespace recap::media {
namespace {

constexpr size_t queue_frames = 4;
// A draft's pictures are small and its encoder light: the next clips' feeds decode up to
// this many bytes of pictures ahead while the one before still plays, since decoding is
// what a draft waits for (about 270 pictures of 640x360).
constexpr size_t draft_queue_bytes = 96u << 20;
// A decoded frame counts as shown at time t when it starts no later than this after t, so
// that rounding in the file's time stamps does not skip the frame that starts exactly at t.
constexpr double time_tolerance = 1e-4;
// The longest a source's last packet is taken to last (a picture at 10 fps, sound frames).
constexpr double last_packet_length = 0.1;

// More decoder threads than this hardly decode faster at 4K (the encoder has the cores) but
// each holds pictures of its own. A draft's encoder leaves the cores to decoding, which is
// what it waits for.
int decoder_threads(bool draft) {
  unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, draft ? 8u : 4u));
}

size_t queue_capacity(Size size, bool draft) {
  if (!draft) return queue_frames;
  const size_t picture = static_cast<size_t>(std::max(1, size.width)) *
                         static_cast<size_t>(std::max(1, size.height)) * 3 / 2;
  return std::max(queue_frames, draft_queue_bytes / picture);
}

}  // namespace

SourceFeed::SourceFeed(const PlanNode& node, Rational rate, const RenderSettings& settings)
    : node_(node),
      rate_(rate),
      settings_(settings),
      sound_ready_(sound_done_.get_future().share()),
      queue_(queue_capacity(node.size, settings.draft)) {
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
  std::int64_t wanted = frame - node_.frames.first;
  while (!have_current_ || current_.index < wanted) {
    std::optional<Item> item = queue_.pop();
    if (!item) break;
    current_ = std::move(*item);
    have_current_ = true;
  }
  return have_current_ ? current_.frame.get() : nullptr;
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
  const SourceInfo& info = clip.source;
  if (!info.has_video) return;
  const std::string& path = info.path;
  StreamReader reader(path, AVMEDIA_TYPE_VIDEO, decoder_threads(settings_.draft), settings_.cancel);
  if (settings_.draft) reader.decode_for_draft();
  reader.seek(clip.cut_start);
  Scaler scaler(path, node_.size, info.rotation_quarters, settings_.draft);
  std::optional<Deinterlacer> deinterlacer;
  if (info.interlace != Interlace::none) deinterlacer.emplace(path, info.interlace);
  std::deque<TimedFrame> whole;  // made whole, not yet shown
  bool flushed = false;
  auto keep = [&](AVFrame* f, double t) { whole.push_back({t, av::ref_frame(f)}); };
  // The next picture to show, made whole first where the source is interlaced.
  auto next = [&]() -> std::optional<TimedFrame> {
    if (!deinterlacer) return reader.next();
    while (whole.empty() && !flushed) {
      if (std::optional<TimedFrame> decoded = reader.next()) {
        deinterlacer->push(decoded->frame.get(), decoded->time, keep);
      } else {
        deinterlacer->flush(keep);
        flushed = true;
      }
    }
    if (whole.empty()) return std::nullopt;
    TimedFrame f = std::move(whole.front());
    whole.pop_front();
    return f;
  };
  std::optional<TimedFrame> ahead = next();  // the next picture to show

  av::Frame shown;         // the decoded frame on screen now
  av::Frame shown_scaled;  // the same, scaled
  const std::int64_t count = node_.frames.size();
  for (std::int64_t j = 0; j < count; ++j) {
    if (settings_.cancel && settings_.cancel->load()) return;
    double t = clip.cut_start + static_cast<double>(j) * rate_.den / rate_.num;
    bool changed = false;
    // Where the file's picture begins after the cut's start, its first frame stands in.
    while (ahead && (ahead->time <= t + time_tolerance || !shown)) {
      shown = std::move(ahead->frame);
      ahead = next();
      changed = true;
    }
    if (changed) shown_scaled = scaler.scale(shown.get());
    // Past the file's last picture, the last one is held.
    Item item{j, shown_scaled ? av::ref_frame(shown_scaled.get()) : nullptr};
    if (!queue_.push(std::move(item))) return;
  }
  picture_damage_ = reader.damage();
}

}  // namespace recap::media

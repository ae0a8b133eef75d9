#include "platform/media/feed.hpp"

#include <algorithm>
#include <cmath>

#include "platform/media/clip_node.hpp"
#include "platform/media/loudness.hpp"
#include "platform/media/picture.hpp"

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
// Pictures this far before the cut are not shown, even at the slowest frame rates.
constexpr double preroll_margin = 0.5;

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
  const SourceInfo& info = clip.source;
  if (!info.has_video) return;
  const std::string& path = info.path;
  av::FormatInput fmt = av::open_input(path);
  int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw MediaError(path + ": its picture stream is gone");
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    fmt->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  AVStream* stream = fmt->streams[index];
  const double tb = av_q2d(stream->time_base);
  const double origin =
      fmt->start_time == AV_NOPTS_VALUE ? 0 : static_cast<double>(fmt->start_time) / AV_TIME_BASE;
  // Seek to the key frame at or before the cut and decode forward from there.
  if (clip.cut_start > 0) {
    auto ts = static_cast<int64_t>(std::floor((origin + clip.cut_start) / tb));
    av_seek_frame(fmt.get(), index, ts, AVSEEK_FLAG_BACKWARD);
  }
  av::CodecContext decoder = av::open_decoder(path, stream, decoder_threads(settings_.draft));
  if (settings_.draft) decoder->skip_loop_filter = AVDISCARD_ALL;
  Scaler scaler(path, node_.size, info.rotation_quarters, settings_.draft);
  av::Packet packet = av::make_packet();
  av::Frame scratch = av::make_frame();

  // Decoded frames waiting to be shown, in presentation order.
  std::deque<std::pair<double, av::Frame>> pending;
  bool at_end = false;
  double last_time = -1e9;
  const double step = info.frame_rate > 0 ? 1.0 / info.frame_rate : 1.0 / rate_.value();
  auto take = [&](AVFrame* f) {
    int64_t pts = f->best_effort_timestamp;
    double t = pts == AV_NOPTS_VALUE ? last_time + step : pts * tb - origin;
    last_time = t;
    pending.emplace_back(t, av::ref_frame(f));
  };
  auto fill = [&] {
    while (pending.empty() && !at_end) {
      int rc = av_read_frame(fmt.get(), packet.get());
      if (rc == AVERROR_EOF) {
        av::decode_packet(decoder.get(), nullptr, scratch.get(), path, take);
        at_end = true;
        break;
      }
      av::check(rc, path, "cannot read its picture");
      if (packet->stream_index == index) {
        // Between the key frame and the cut, pictures no other picture refers to are
        // never shown: the decoder may skip them.
        bool early = packet->pts != AV_NOPTS_VALUE &&
                     packet->pts * tb - origin < clip.cut_start - preroll_margin;
        decoder->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        av::decode_packet(decoder.get(), packet.get(), scratch.get(), path, take);
      }
      av_packet_unref(packet.get());
    }
  };

  av::Frame shown;         // the decoded frame on screen now
  av::Frame shown_scaled;  // the same, scaled
  const std::int64_t count = node_.frames.size();
  for (std::int64_t j = 0; j < count; ++j) {
    if (settings_.cancel && settings_.cancel->load()) return;
    double t = clip.cut_start + static_cast<double>(j) * rate_.den / rate_.num;
    bool changed = false;
    for (;;) {
      fill();
      if (pending.empty()) break;
      // Before the cut's first frame is decoded, the earliest frame stands in.
      if (pending.front().first <= t + time_tolerance || !shown) {
        shown = std::move(pending.front().second);
        pending.pop_front();
        changed = true;
        continue;
      }
      break;
    }
    if (changed) shown_scaled = scaler.scale(shown.get());
    // Past the file's last picture, the last one is held.
    Item item{j, shown_scaled ? av::ref_frame(shown_scaled.get()) : nullptr};
    if (!queue_.push(std::move(item))) return;
  }
}

}  // namespace recap::media

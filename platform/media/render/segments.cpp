#include "platform/media/render/segments.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/error.hpp"
#include "platform/media/io/spill.hpp"
#include "platform/media/render/compositor.hpp"

namespace recap::media {
namespace {

constexpr size_t frames_in_flight = 4;
constexpr auto progress_interval = std::chrono::milliseconds(250);
// The cores one picture encoder keeps busy at 1080p, decoding and drawing included: x264's
// frame threads stop scaling at about this many, and they scale with the picture's height.
constexpr double cores_per_encoder_at_1080p = 10;
// Past that, the cores each part is given: parts of a few cores each keep more of them busy
// than two large ones (whose frame threads wait on each other), and each part holds its own
// look-ahead pictures, so not fewer.
constexpr double cores_per_part_at_1080p = 4.5;
constexpr int min_segment_height = 720;
// What one part holds at most, in bytes per pixel of the output frame: its encoder's
// look-ahead and frame threads (about 0.6 GB at 1080p), its feeds' decoders and queues, its
// compositor's canvases (about 0.2 GB with sources up to 4K).
constexpr double part_bytes_per_pixel = 400;
// Decoder threads per source in a part: it needs only its share of the decoding speed, and
// each thread holds pictures of the source's size.
constexpr int part_decoder_threads = 2;
constexpr double min_part_lookahead_seconds = 2;
// A cut moves at most this far from where equal parts would put it, to lie away from fades.
constexpr double cut_search_seconds = 4;
// and at least this far from any fade or crossfade.
constexpr double cut_margin_seconds = 0.5;

void busy_spans(const PlanNode& node, std::vector<Span>& spans) {
  for (const PlacedEffect& e : node.picture_effects) spans.push_back(e.span);
  for (const PlanNode& layer : node.layers) busy_spans(layer, spans);
}

// Where two source pictures overlap in time.
void overlap_spans(const Plan& plan, std::vector<Span>& spans) {
  const auto& s = plan.sources;
  for (size_t i = 0; i < s.size(); ++i)
    for (size_t j = i + 1; j < s.size() && s[j]->frames.first < s[i]->frames.last; ++j) {
      Span o{std::max(s[i]->frames.first, s[j]->frames.first),
             std::min(s[i]->frames.last, s[j]->frames.last)};
      if (o.size() > 0) spans.push_back(o);
    }
}

// The parts' picture packets, waiting to be written in order, and the sound's packets. A part
// after the one being written holds a few megabytes of its packets in memory and sets the
// rest aside on disk (PacketSpill), so that memory does not grow with the recap's length.
class Joint {
 public:
  Joint(size_t parts, const SegmentedOutput& output, std::size_t held_bytes)
      : lanes_(parts + 1), output_(output), held_bytes_(held_bytes) {}

  // The lane of the sound, after the parts'.
  size_t sound() const { return lanes_.size() - 1; }

  bool push(size_t lane, av::Packet packet) {
    std::lock_guard lock(mutex_);
    if (aborted_) return false;
    Lane& l = lanes_[lane];
    const auto size = static_cast<std::size_t>(std::max(0, packet->size));
    // The packets after the first set aside follow it there until all are read back.
    if ((l.spill && !l.spill->empty()) ||
        (lane != current_ && lane != sound() && l.bytes + size > held_bytes_)) {
      if (!l.spill) l.spill = std::make_unique<PacketSpill>(output_.file, output_.shown_name);
      l.spill->write(packet.get());
    } else {
      l.bytes += size;
      l.held.push_back(std::move(packet));
    }
    changed_.notify_all();
    return true;
  }
  // The same for a packet an encoder hands on, taken over.
  bool take(size_t lane, AVPacket* from) {
    av::Packet packet = av::make_packet();
    av_packet_move_ref(packet.get(), from);
    return push(lane, std::move(packet));
  }
  void finish(size_t lane) {
    std::lock_guard lock(mutex_);
    lanes_[lane].done = true;
    changed_.notify_all();
  }
  void fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = error;
    aborted_ = true;
    changed_.notify_all();
  }
  void abort() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    changed_.notify_all();
  }
  bool aborted() {
    std::lock_guard lock(mutex_);
    return aborted_;
  }

  enum class Got { item, end, nothing };
  // The next packet of `lane`, waiting at most `timeout`; rethrows the first error of any
  // part. Asking for a part's packets makes it the one being written.
  Got pop(size_t lane, av::Packet& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (lane != sound()) current_ = lane;
    Lane& l = lanes_[lane];
    auto ready = [&] { return !l.held.empty() || (l.spill && !l.spill->empty()); };
    changed_.wait_for(lock, timeout, [&] { return aborted_ || l.done || ready(); });
    if (error_) std::rethrow_exception(error_);
    if (!l.held.empty()) {
      out = std::move(l.held.front());
      l.held.pop_front();
      l.bytes -= static_cast<std::size_t>(std::max(0, out->size));
      return Got::item;
    }
    if (l.spill && !l.spill->empty()) {
      out = av::make_packet();
      l.spill->read(out.get());
      return Got::item;
    }
    return l.done || aborted_ ? Got::end : Got::nothing;
  }
  // The sound's next packet if it is there and `before(packet)` holds.
  template <typename Before>
  bool pop_sound_if(av::Packet& out, Before before) {
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    std::deque<av::Packet>& held = lanes_[sound()].held;
    if (held.empty() || !before(held.front().get())) return false;
    out = std::move(held.front());
    held.pop_front();
    return true;
  }

 private:
  struct Lane {
    std::deque<av::Packet> held;
    std::size_t bytes = 0;               // of the packets held
    std::unique_ptr<PacketSpill> spill;  // the packets after them
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Lane> lanes_;
  const SegmentedOutput& output_;
  std::size_t held_bytes_;
  size_t current_ = 0;
  std::exception_ptr error_;
  bool aborted_ = false;
};

// The recap's sound, mixed by a compositor of its own over the whole recap and encoded,
// beside the parts: it is the same as one part's, and it is ready long before the pictures.
class SoundPass {
 public:
  SoundPass(const Plan& plan, const CompositorSettings& settings, const SegmentedOutput& output,
            Joint& joint)
      : joint_(joint), encoder_(output.shown_name, extension_of(output.shown_name), output.config) {
    CompositorSettings sound = settings;
    sound.feed.pictures = false;
    worker_ = std::thread([this, &plan, sound] { run(plan, sound); });
  }
  ~SoundPass() {
    joint_.abort();
    worker_.join();
  }
  SoundPass(const SoundPass&) = delete;
  SoundPass& operator=(const SoundPass&) = delete;

  const SoundEncoder& encoder() const { return encoder_; }

 private:
  void run(const Plan& plan, const CompositorSettings& settings) {
    try {
      bool open = true;
      auto sink = [&](AVPacket* p) { open = open && joint_.take(joint_.sound(), p); };
      Compositor compositor(plan, settings, Span{0, plan.frame_count});
      std::vector<float> left, right;
      // A stopped run ends the pass at once, not when a packet next comes out.
      for (std::int64_t i = 0; i < plan.frame_count && open && !joint_.aborted(); ++i) {
        left.clear();
        right.clear();
        compositor.sound(i, left, right);
        encoder_.send(left.data(), right.data(), left.size(), sink);
      }
      if (!open) return;
      encoder_.finish(sink);
      joint_.finish(joint_.sound());
    } catch (...) {
      joint_.fail(std::current_exception());
    }
  }

  Joint& joint_;
  SoundEncoder encoder_;
  std::thread worker_;
};

// One part: its compositor draws from the moment it is made, its worker encodes once started.
class Part {
 public:
  Part(const Plan& plan, const CompositorSettings& settings, Span frames, size_t index,
       const SegmentedOutput& output, Joint& joint, std::atomic<std::int64_t>& encoded)
      : frames_(frames),
        index_(index),
        name_(output.shown_name),
        joint_(joint),
        encoded_(encoded),
        encoder_(output.shown_name, extension_of(output.shown_name), output.config),
        compositor_(plan, settings, frames) {}
  ~Part() {
    joint_.abort();
    compositor_.abort();
    if (worker_.joinable()) worker_.join();
  }
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  const VideoEncoder& encoder() const { return encoder_; }
  void start() {
    worker_ = std::thread([this] { run(); });
  }

 private:
  void run() {
    encode();
    // A stopped run closes each part's encoder on its own thread, beside the others, rather
    // than one after another as the parts are destroyed: closing waits for the frames in flight.
    if (joint_.aborted()) encoder_.close();
  }

  void encode() {
    try {
      bool open = true;
      auto sink = [&](AVPacket* p) { open = open && joint_.take(index_, p); };
      std::int64_t frame = frames_.first;
      while (std::optional<Work> work = compositor_.next()) {
        work->picture->pts = frame++;
        encoder_.send(work->picture.get(), sink);
        work->picture.reset();
        // The encoder holds its look-ahead's frames before it gives out the first packet, so a
        // stopped run is seen here, not only when a packet can no longer be handed on.
        if (!open || joint_.aborted()) return;
        encoded_.fetch_add(1, std::memory_order_relaxed);
      }
      if (joint_.aborted()) return;
      if (frame != frames_.last)
        throw MediaError(in_quotes(name_) + ": the picture ended early, after " +
                         std::to_string(frame) + " of " + std::to_string(frames_.last) + " frames");
      encoder_.send(nullptr, sink);
      joint_.finish(index_);
    } catch (...) {
      joint_.fail(std::current_exception());
    }
  }

  Span frames_;
  size_t index_;
  std::string name_;
  Joint& joint_;
  std::atomic<std::int64_t>& encoded_;
  VideoEncoder encoder_;
  CompositorThread compositor_;
  std::thread worker_;
};

bool same_parameters(const AVCodecContext* a, const AVCodecContext* b) {
  return a->extradata_size == b->extradata_size &&
         (a->extradata_size == 0 ||
          std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0) &&
         a->width == b->width && a->height == b->height && a->pix_fmt == b->pix_fmt &&
         a->profile == b->profile && a->level == b->level;
}

}  // namespace

int segments_for(const Plan& plan, const Machine& machine) {
  if (machine.cores <= 2 || plan.frame_count <= 0) return 1;
  // A small frame (a preview's) encodes faster than its sources decode: parts would only
  // decode more of them at once, in more memory.
  if (plan.frame.height < min_segment_height) return 1;
  const double height = std::max(1, plan.frame.height);
  if (machine.cores <= cores_per_encoder_at_1080p * height / 1080) return 1;
  const double share = std::max(2.0, cores_per_part_at_1080p * height / 1080);
  int count = static_cast<int>(std::lround(machine.cores / share));
  const double seconds =
      static_cast<double>(plan.frame_count) * plan.frame_rate.den / plan.frame_rate.num;
  count = std::min(count, static_cast<int>(seconds / min_segment_seconds));
  if (machine.memory > 0) {
    const double part = part_bytes_per_pixel * plan.frame.width * plan.frame.height;
    count = std::min(count, static_cast<int>(static_cast<double>(machine.memory) / 4 / part));
  }
  return std::max(1, count);
}

int segment_count(const Plan& plan, const RenderSettings& settings) {
  if (settings.segments > 0) return settings.segments;
  if (const char* value = std::getenv("RECAP_SEGMENTS"); value && *value) {
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (*end || n < 1 || n > 64)
      throw MediaError(std::string("RECAP_SEGMENTS: expected a whole number from 1 to 64, not \"") +
                       value + "\"");
    return static_cast<int>(n);
  }
  return segments_for(plan, Machine::this_one());
}

int encoder_threads(int count, unsigned cores) {
  // The part's share of the cores and one more, to fill the waits between frame threads: as
  // fast as x264's own 1.5 threads a core, and each thread holds pictures of its own.
  const unsigned parts = static_cast<unsigned>(std::max(1, count));
  return std::max(2, static_cast<int>((cores + parts - 1) / parts) + 1);
}

int lookahead_threads(int threads, int height) {
  return std::clamp((threads + 2) / 3, 1, std::max(1, height / 128));
}

std::vector<Span> cut_segments(const Plan& plan, int count) {
  const std::int64_t n = plan.frame_count;
  count = static_cast<int>(std::clamp<std::int64_t>(count, 1, std::max<std::int64_t>(1, n)));
  std::vector<Span> busy;
  busy_spans(plan.root, busy);
  overlap_spans(plan, busy);
  const std::int64_t margin = frame_at(cut_margin_seconds, plan.frame_rate);
  const std::int64_t search = frame_at(cut_search_seconds, plan.frame_rate);
  // A cut at f: the part before ends with frame f - 1, the next starts with f.
  auto clear = [&](std::int64_t f) {
    return std::none_of(busy.begin(), busy.end(), [&](const Span& s) {
      return s.size() > 0 && f > s.first - margin && f < s.last + margin;
    });
  };
  std::vector<std::int64_t> cuts{0};
  for (int i = 1; i < count; ++i) {
    const std::int64_t ideal = n * i / count;
    // Parts keep at least half of their equal share on both sides of the cut.
    const std::int64_t room = std::min(search, n / count / 2);
    std::int64_t cut = ideal;
    for (std::int64_t d = 0; d <= room; ++d) {
      if (clear(ideal - d)) {
        cut = ideal - d;
        break;
      }
      if (clear(ideal + d)) {
        cut = ideal + d;
        break;
      }
    }
    cut = std::clamp(cut, cuts.back() + 1, n - (count - i));
    cuts.push_back(cut);
  }
  cuts.push_back(n);
  std::vector<Span> parts;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) parts.push_back({cuts[i], cuts[i + 1]});
  return parts;
}

CompositorThread::CompositorThread(const Plan& plan, const CompositorSettings& settings,
                                   Span frames)
    : queue_(frames_in_flight),
      thread_([this, &plan, settings, frames] { run(plan, settings, frames); }) {}

CompositorThread::~CompositorThread() {
  queue_.abort();
  thread_.join();
}

void CompositorThread::run(const Plan& plan, const CompositorSettings& settings, Span frames) {
  try {
    Compositor compositor(plan, settings, frames);
    for (std::int64_t i = frames.first; i < frames.last; ++i) {
      Work work;
      if (settings.feed.pictures) work.picture = compositor.picture(i);
      if (settings.feed.sound) compositor.sound(i, work.left, work.right);
      if (!queue_.push(std::move(work))) return;
    }
    queue_.finish();
  } catch (...) {
    queue_.fail(std::current_exception());
  }
}

void render_segments(const Plan& plan, const RenderSettings& settings,
                     const std::vector<Span>& segments, const SegmentedOutput& output,
                     const std::function<void(std::int64_t)>& progress,
                     const std::function<bool()>& cancelled) {
  Joint joint(segments.size(), output, settings.part_held_bytes);
  std::atomic<std::int64_t> encoded{0};
  const CompositorSettings whole = compositor_settings(settings);
  // The parts draw the pictures only: the sound is mixed once, below.
  CompositorSettings feeds = whole;
  feeds.feed.sound = false;
  feeds.feed.decode.decoder_threads =
      std::min(feeds.feed.decode.decoder_threads, part_decoder_threads);
  // A part draws its stretch of the recap about as many times slower as there are parts, so
  // that share of the look-ahead opens its sources as long before they show, in the time of
  // the clock, and holds fewer of them open at once (never more than asked for).
  feeds.lookahead_seconds =
      std::min(feeds.lookahead_seconds,
               std::max(min_part_lookahead_seconds,
                        feeds.lookahead_seconds / static_cast<double>(segments.size())));
  // A part that goes stops them all (the joint aborted), so that any way out is quick.
  std::vector<std::unique_ptr<Part>> parts;
  for (size_t k = 0; k < segments.size(); ++k) {
    parts.push_back(std::make_unique<Part>(plan, feeds, segments[k], k, output, joint, encoded));
    if (!same_parameters(parts[0]->encoder().context(), parts[k]->encoder().context()))
      throw MediaError(in_quotes(output.shown_name) +
                       ": the picture encoders of the parts disagree on the stream's parameters");
  }
  SoundPass sound(plan, whole, output, joint);
  Encoder encoder(output.file, output.shown_name, extension_of(output.shown_name), output.config,
                  settings.chapters, output.duration, &parts[0]->encoder(), &sound.encoder());
  // From here on only the parts' own threads touch their encoders: a part that fails closes
  // its encoder there.
  for (auto& part : parts) part->start();

  const AVRational picture_time = encoder.video_time_base();
  const AVRational sound_time = encoder.sound_time_base();

  auto last_report = std::chrono::steady_clock::now();
  progress(0);
  // Each picture packet goes after the sound that starts before it, as far as it is mixed.
  auto write_sound_before = [&](const AVPacket* picture) {
    av::Packet s;
    while (joint.pop_sound_if(s, [&](const AVPacket* p) {
      return av_compare_ts(p->dts, sound_time, picture->dts, picture_time) < 0;
    }))
      encoder.audio_packet(s.get());
  };
  auto check = [&] {
    if (cancelled())
      throw InterruptedError("stopped before " + in_quotes(output.shown_name) + " was written");
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report >= progress_interval) {
      last_report = now;
      progress(encoded.load(std::memory_order_relaxed));
    }
  };
  std::int64_t last_dts = 0;
  bool any = false;
  for (size_t k = 0; k < parts.size(); ++k) {
    bool first = true;
    for (;;) {
      av::Packet packet;
      const Joint::Got got = joint.pop(k, packet, progress_interval);
      check();
      if (got == Joint::Got::end) break;
      if (got == Joint::Got::nothing) continue;
      AVPacket* p = packet.get();
      // Each part starts on a key frame and carries on the time stamps of the one before.
      if ((first && !(p->flags & AV_PKT_FLAG_KEY)) || (any && p->dts <= last_dts))
        throw MediaError(in_quotes(output.shown_name) + ": part " + std::to_string(k + 1) +
                         " of the picture does not join the one before it");
      first = false;
      any = true;
      last_dts = p->dts;
      write_sound_before(p);
      encoder.video_packet(p);
    }
  }
  for (;;) {
    av::Packet packet;
    const Joint::Got got = joint.pop(joint.sound(), packet, progress_interval);
    check();
    if (got == Joint::Got::end) break;
    if (got == Joint::Got::item) encoder.audio_packet(packet.get());
  }
  const std::int64_t done = encoded.load();
  if (done != plan.frame_count)
    throw MediaError(in_quotes(output.shown_name) + ": the picture ended early, after " +
                     std::to_string(done) + " of " + std::to_string(plan.frame_count) + " frames");
  encoder.finish();
  progress(done);
}

}  // namespace recap::media

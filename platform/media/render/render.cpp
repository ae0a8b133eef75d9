// The renderer. Threads and data flow:
//
//   SourceFeed workers (one per open source, a few at a time)
//     demux -> decode -> deinterlace -> pick the pictures shown at the output times
//     -> turn upright -> colours to BT.709 -> scale into the layer -> queue (SourcePictures)
//     (sound: decoded once per cut, 48 kHz stereo, levelled to the loudness target)
//        |
//   compositor thread: per output frame, draw the layers bottom-up on the output canvas
//     (fades, crossfade blends, overlay pictures, subtitle pictures) and sum the sound
//        |  bounded queue of (picture, sound) per frame
//   calling thread: encode (x264 / VP9 run their own threads) -> mux into a temporary file
//     beside the output, progress, cancellation; rename over the output when complete.
//
// Where one encoder leaves cores idle, the timeline is cut into parts (segments.hpp), each
// with its own feeds, compositor thread and encoding thread; the calling thread then writes
// their packets and sound in order, as they come.
#include "platform/media/render/render.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/error.hpp"
#include "platform/media/io/encoder.hpp"
#include "platform/media/render/compositor.hpp"
#include "platform/media/render/segments.hpp"
#include "platform/media/timeline/clip_node.hpp"
#include "platform/media/timeline/timeline.hpp"

namespace recap::media {
namespace {

namespace fs = std::filesystem;

constexpr double progress_interval = 0.25;  // seconds between progress calls

void input_paths(const Clip& clip, std::vector<std::string>& paths) {
  const Clip::Node& n = clip.node();
  if (n.kind == Clip::Kind::source) paths.push_back(n.source.path);
  if (n.kind == Clip::Kind::image) paths.push_back(n.image_path);
  for (const Clip& layer : n.layers) input_paths(layer, paths);
}

void refuse_input_as_output(const Clip& recap, const std::string& output) {
  std::error_code ec;
  if (!fs::exists(output, ec)) return;
  std::vector<std::string> paths;
  input_paths(recap, paths);
  for (const std::string& p : paths)
    if (fs::equivalent(p, output, ec))
      throw MediaError(in_quotes(output) + ": the output file is one of the inputs (" +
                       in_quotes(p) + "); choose another output name");
}

// The file being written: hidden, beside the output, with the output's extension (which
// picks the muxer). Removed unless it was moved over the output.
class TempFile {
 public:
  explicit TempFile(const std::string& output) : path_(partial_file(output, ::getpid())) {}
  ~TempFile() {
    if (!path_.empty()) {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void move_to(const std::string& output) {
    std::error_code ec;
    fs::rename(path_, output, ec);
    if (ec) throw MediaError(in_quotes(output) + ": cannot replace the file: " + ec.message());
    path_.clear();
  }

 private:
  std::string path_;
};

bool cancelled(const RenderSettings& settings) {
  return settings.cancel && settings.cancel->load();
}

}  // namespace

std::string partial_file(const std::string& output_path, long pid) {
  const fs::path out(output_path);
  const std::string name =
      "." + out.filename().string() + ".partial-" + std::to_string(pid) + out.extension().string();
  return (out.parent_path() / name).string();
}

std::optional<long> partial_file_pid(const std::string& output_path, const std::string& file_name) {
  const fs::path out(output_path);
  const std::string head = "." + out.filename().string() + ".partial-";
  const std::string tail = out.extension().string();
  if (file_name.size() <= head.size() + tail.size() || file_name.rfind(head, 0) != 0 ||
      file_name.compare(file_name.size() - tail.size(), tail.size(), tail) != 0)
    return std::nullopt;
  const std::string digits =
      file_name.substr(head.size(), file_name.size() - head.size() - tail.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
      digits[0] == '0')
    return std::nullopt;
  return std::stol(digits);
}

void render(const Clip& recap, const std::string& output_path, const RenderSettings& settings,
            const ProgressFn& progress) {
  check_output_format(output_path);
  refuse_input_as_output(recap, output_path);
  const Plan plan = make_plan(recap, settings.max_frame_rate, settings.canvas_height);
  if (cancelled(settings))
    throw InterruptedError("stopped before " + in_quotes(output_path) + " was written");

  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  auto last_report = started;
  const double total =
      static_cast<double>(plan.frame_count) * plan.frame_rate.den / plan.frame_rate.num;
  auto report = [&](std::int64_t frames_done) {
    if (!progress) return;
    RenderProgress p;
    p.done_seconds = static_cast<double>(frames_done) * plan.frame_rate.den / plan.frame_rate.num;
    p.total_seconds = total;
    p.elapsed_seconds = std::chrono::duration<double>(clock::now() - started).count();
    progress(p);
  };

  TempFile temp(output_path);
  EncoderConfig config{plan.frame, plan.frame_rate, settings.crf, settings.preset,
                       settings.audio_bitrate};
  config.lossless = settings.lossless;
  const int parts = segment_count(plan, settings);
  if (parts > 1) {
    config.video_threads = encoder_threads(parts, Machine::this_one().cores);
    config.lookahead_threads = lookahead_threads(config.video_threads, plan.frame.height);
    render_segments(plan, settings, cut_segments(plan, parts),
                    {temp.path(), output_path, config, total}, report,
                    [&] { return cancelled(settings); });
  } else {
    Encoder encoder(temp.path(), output_path, extension_of(output_path), config, settings.chapters,
                    total);
    CompositorThread compositor(plan, compositor_settings(settings), {0, plan.frame_count});
    report(0);
    std::int64_t done = 0;
    while (std::optional<Work> work = compositor.next()) {
      if (cancelled(settings))
        throw InterruptedError("stopped before " + in_quotes(output_path) + " was written");
      encoder.video(work->picture.get());
      work->picture.reset();
      encoder.audio(work->left.data(), work->right.data(), work->left.size());
      ++done;
      auto now = clock::now();
      if (std::chrono::duration<double>(now - last_report).count() >= progress_interval) {
        last_report = now;
        report(done);
      }
    }
    if (done != plan.frame_count)
      throw MediaError(in_quotes(output_path) + ": the picture ended early, after " +
                       std::to_string(done) + " of " + std::to_string(plan.frame_count) +
                       " frames");
    encoder.finish();
    report(done);
  }
  if (cancelled(settings))
    throw InterruptedError("stopped before " + in_quotes(output_path) + " was written");
  temp.move_to(output_path);
}

}  // namespace recap::media

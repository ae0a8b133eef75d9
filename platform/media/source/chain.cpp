#include "platform/media/source/chain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/media/picture/picture.hpp"
#include "platform/media/picture/picture_colour.hpp"

namespace recap::media {
namespace {

// Times go into the filters as microseconds.
constexpr AVRational time_base{1, 1000000};
// A colour conversion works in floating point on every pixel: its filters share the picture
// out among a few threads, so that it keeps pace with the encoder.
constexpr int conversion_threads = 4;

bool format_is_rgb(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

int component_depth(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d ? d->comp[0].depth : 8;
}

const char* swscale_flags(ScalingQuality quality) {
  return quality == ScalingQuality::fast ? "fast_bilinear" : "bicubic";
}

std::string output_format(const AVFrame& picture) {
  return has_alpha(&picture) ? "yuva420p" : "yuv420p";
}

}  // namespace

// One stage: a filter graph from a buffer source through the stage's filters to a sink,
// made for the pictures of one size and format.
class PictureChain::FilterStage {
 public:
  using Filters = std::function<std::string(const AVFrame& input)>;

  FilterStage(std::string path, std::string name, Filters filters)
      : path_(std::move(path)), name_(std::move(name)), filters_(std::move(filters)) {}

  bool off = false;  // bypassed from here on

  // Sends a picture shown at `time` (nullptr: the end) and appends what comes out.
  void send(const AVFrame* input, double time, std::deque<TimedFrame>& out) {
    if (!input) {
      if (!graph_) return;
      av::check(av_buffersrc_add_frame_flags(source_, nullptr, 0), path_, "cannot run " + name_);
      drain(out);
      graph_.reset();
      return;
    }
    std::string text = filters_(*input);
    if (!graph_ || input->width != width_ || input->height != height_ || input->format != format_ ||
        text != text_) {
      // What the old graph still holds comes out first.
      if (graph_) send(nullptr, 0, out);
      set_up(*input, std::move(text));
    }
    av::Frame in = av::ref_frame(input);
    in->pts = std::llround(time / av_q2d(time_base));
    av::check(av_buffersrc_add_frame_flags(source_, in.get(), 0), path_, "cannot run " + name_);
    drain(out);
  }

  // A stage that holds nothing back: one picture in, one out.
  av::Frame run(const AVFrame* input) {
    std::deque<TimedFrame> out;
    send(input, 0, out);
    if (out.size() != 1) throw MediaError(in_quotes(path_) + ": " + name_ + " gave no picture");
    return std::move(out.front().frame);
  }

 private:
  void set_up(const AVFrame& input, std::string text) {
    const std::string what = "cannot set up " + name_;
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) throw std::bad_alloc();
    graph_->nb_threads = text.find("zscale") != std::string::npos ? conversion_threads : 1;
    AVRational sar = input.sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    char args[256];
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", input.width,
                  input.height, input.format, time_base.num, time_base.den, sar.num, sar.den);
    av::check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args,
                                           nullptr, graph_.get()),
              path_, what);
    av::check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, graph_.get()),
              path_, what);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    int rc = avfilter_graph_parse_ptr(graph_.get(), text.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    av::check(rc, path_, what);
    av::check(avfilter_graph_config(graph_.get(), nullptr), path_, what);
    width_ = input.width;
    height_ = input.height;
    format_ = input.format;
    text_ = std::move(text);
  }

  void drain(std::deque<TimedFrame>& out) {
    const double out_base = av_q2d(av_buffersink_get_time_base(sink_));
    for (;;) {
      av::Frame f = av::make_frame();
      int rc = av_buffersink_get_frame(sink_, f.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      av::check(rc, path_, "cannot run " + name_);
      const double t = static_cast<double>(f->pts) * out_base;
      out.push_back({t, std::move(f)});
    }
  }

  std::string path_;
  std::string name_;
  Filters filters_;
  av::Graph graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
  std::string text_;
};

PictureChain::PictureChain(const SourceInfo& source, ChainSettings settings)
    : source_(source), settings_(std::move(settings)) {
  const std::string& path = source_.path;
  auto has = [&](const char* name) { return av::has_filter(name, settings_.missing_filters); };
  if (source_.interlace != Interlace::none) {
    // Pictures that flag themselves are taken at their word, field order included; a stream
    // that only says so as a whole has every picture deinterlaced in its order.
    const std::string options =
        std::string("bwdif=mode=") + (settings_.field_rate ? "send_field" : "send_frame") +
        (source_.interlace == Interlace::top_first      ? ":parity=tff:deint=all"
         : source_.interlace == Interlace::bottom_first ? ":parity=bff:deint=all"
                                                        : ":parity=auto:deint=interlaced");
    deinterlace_ = std::make_unique<FilterStage>(path, "the deinterlacer",
                                                 [options](const AVFrame&) { return options; });
    deinterlace_->off = !has("bwdif");
  }
  if (source_.rotation_quarters != 0 || source_.mirrored) {
    const std::string filters = turn_filters();
    turn_ = std::make_unique<FilterStage>(path, "the turn upright",
                                          [filters](const AVFrame&) { return filters; });
    turn_->off = !has(source_.rotation_quarters % 2 ? "transpose" : "hflip") ||
                 (source_.rotation_quarters == 2 && !has("vflip"));
  }
  if (source_.colour.path != ColourPath::as_is) {
    colour_ =
        std::make_unique<FilterStage>(path, "the colour conversion",
                                      [this](const AVFrame& in) { return colour_filters_for(in); });
    colour_->off = !colour_filters_available(source_.colour.path, settings_.missing_filters);
  }
  scale_ = std::make_unique<FilterStage>(path, "the scaler",
                                         [this](const AVFrame& in) { return scale_filters(in); });
}

PictureChain::~PictureChain() = default;

std::string PictureChain::turn_filters() const {
  // Turned clockwise, then mirrored left to right.
  static const char* const turns[2][4] = {
      {"", "transpose=dir=clock", "hflip,vflip", "transpose=dir=cclock"},
      {"hflip", "transpose=dir=cclock_flip", "vflip", "transpose=dir=clock_flip"}};
  return turns[source_.mirrored ? 1 : 0][source_.rotation_quarters & 3];
}

Size PictureChain::fitted(const AVFrame& input) const {
  const Size box = settings_.box;
  // The layer was shaped for the size the source was probed at, which fills it.
  Size probed = source_.coded_size;
  if (source_.rotation_quarters % 2) probed = {probed.height, probed.width};
  if (input.width == probed.width && input.height == probed.height) return box;
  // Any other size (a stream that changes size midway) is fitted in, keeping its shape.
  const Size shown = shown_size({input.width, input.height}, input.sample_aspect_ratio.num,
                                input.sample_aspect_ratio.den);
  const double k = std::min(static_cast<double>(box.width) / shown.width,
                            static_cast<double>(box.height) / shown.height);
  return {std::clamp(static_cast<int>(std::lround(shown.width * k)), 1, box.width),
          std::clamp(static_cast<int>(std::lround(shown.height * k)), 1, box.height)};
}

std::string PictureChain::colour_filters_for(const AVFrame& input) const {
  // The conversion runs at the smaller of the stored and the fitted size; the scaler keeps
  // the picture's own range and depth until then.
  const ColourPlan& plan = source_.colour;
  const std::string out_format = output_format(input);
  const std::string flags = swscale_flags(settings_.scaling);
  const std::string range = plan.source.range == 2 ? "pc" : "tv";
  const std::string own_range_and_depth = ":in_range=" + range + ":out_range=" + range +
                                          ",format=" + out_format +
                                          (component_depth(input.format) > 8 ? "10le" : "");
  const Size fit = fitted(input);
  const std::string shrink = static_cast<std::int64_t>(input.width) * input.height <=
                                     static_cast<std::int64_t>(fit.width) * fit.height
                                 ? "scale=flags=" + flags
                                 : "scale=w=" + std::to_string(fit.width) +
                                       ":h=" + std::to_string(fit.height) + ":flags=" + flags;
  return shrink + own_range_and_depth + "," + colour_filters(plan, out_format);
}

std::string PictureChain::scale_filters(const AVFrame& input) const {
  const Size box = settings_.box;
  const Size fit = fitted(input);
  std::string chain = "scale=w=" + std::to_string(fit.width) + ":h=" + std::to_string(fit.height) +
                      ":flags=" + swscale_flags(settings_.scaling);
  // Converted colours are already the recap's; others have their range (and an RGB
  // picture its matrix) brought to it here.
  if (!colour_ran_ || input.width != fit.width || input.height != fit.height)
    chain += ":out_range=tv";
  if (!colour_ran_ && format_is_rgb(input.format)) chain += ":out_color_matrix=bt709";
  if (!(fit == box))
    chain += ",pad=w=" + std::to_string(box.width) + ":h=" + std::to_string(box.height) +
             ":x=" + std::to_string((box.width - fit.width) / 2) +
             ":y=" + std::to_string((box.height - fit.height) / 2) + ":color=black";
  return chain + ",setsar=1,format=pix_fmts=" + output_format(input);
}

void PictureChain::send(const TimedFrame* decoded) {
  if (deinterlace_ && !deinterlace_->off) {
    try {
      deinterlace_->send(decoded ? decoded->frame.get() : nullptr, decoded ? decoded->time : 0,
                         made_whole_);
      return;
    } catch (const MediaError&) {
      deinterlace_->off = true;
    }
  }
  if (decoded) made_whole_.push_back({decoded->time, av::ref_frame(decoded->frame.get())});
}

std::optional<TimedFrame> PictureChain::receive() {
  if (made_whole_.empty()) return std::nullopt;
  TimedFrame f = std::move(made_whole_.front());
  made_whole_.pop_front();
  return f;
}

av::Frame PictureChain::run_optional(FilterStage& stage, const AVFrame* input) {
  if (stage.off) return nullptr;
  try {
    return stage.run(input);
  } catch (const MediaError&) {
    // Tags the converter cannot follow (ICtCp on SDR video, say) give the stored colours
    // rather than no picture; probing has said so.
    stage.off = true;
    return nullptr;
  }
}

av::Frame PictureChain::finish(const AVFrame* whole) {
  av::Frame turned, converted;
  const AVFrame* picture = whole;
  if (turn_ && (turned = run_optional(*turn_, picture))) picture = turned.get();
  colour_ran_ = false;
  if (colour_ && (converted = run_optional(*colour_, picture))) {
    picture = converted.get();
    colour_ran_ = true;
  }
  return scale_->run(picture);
}

bool PictureChain::bypassed(Stage stage) const {
  switch (stage) {
    case Stage::deinterlace:
      return deinterlace_ && deinterlace_->off;
    case Stage::turn:
      return turn_ && turn_->off;
    case Stage::colour:
      return colour_ && colour_->off;
    case Stage::scale_and_format:
      return false;
  }
  return false;
}

}  // namespace recap::media

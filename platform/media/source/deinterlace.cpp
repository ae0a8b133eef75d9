/*
 * Runs decoded pictures through a small filter graph around bwdif and hands each finished picture,
 * with its time in seconds, to a callback. push() builds the graph from the first picture, whose
 * size, format and pixel shape the buffer source needs, then sends the picture in and drains
 * whatever is ready. flush() marks the end and drains the rest, so it belongs after the last
 * push().
 */
#include "platform/media/source/deinterlace.hpp"

#include <cmath>

namespace recap::media {
namespace {

// Times go into the filter as microseconds.
constexpr AVRational time_base{1, 1000000};

}  // namespace

Deinterlacer::Deinterlacer(std::string path, Interlace interlace)
    : path_(std::move(path)), interlace_(interlace) {}

void Deinterlacer::build(const AVFrame* picture) {
  graph_.reset(avfilter_graph_alloc());
  if (!graph_) throw std::bad_alloc();
  graph_->nb_threads = 1;
  AVRational sar = picture->sample_aspect_ratio;
  // An unknown pixel shape, stored as 0/1, is passed on as square.
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                picture->width, picture->height, picture->format, time_base.num, time_base.den,
                sar.num, sar.den);
  const std::string what = "cannot set up the deinterlacer";
  av::check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args,
                                         nullptr, graph_.get()),
            path_, what);
  av::check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                         nullptr, graph_.get()),
            path_, what);
  // Pictures that flag themselves are taken at their word, field order included; a stream
  // that only says so as a whole has every picture deinterlaced in its order.
  std::string options = "mode=send_field";
  // Under send_field, 25 interlaced pictures a second come out as 50.
  switch (interlace_) {
    case Interlace::none:
    case Interlace::flagged_pictures:
      options += ":parity=auto:deint=interlaced";
      break;
    case Interlace::top_first:
      options += ":parity=tff:deint=all";
      break;
    case Interlace::bottom_first:
      options += ":parity=bff:deint=all";
      break;
  }
  AVFilterContext* bwdif = nullptr;
  av::check(avfilter_graph_create_filter(&bwdif, avfilter_get_by_name("bwdif"), "deinterlace",
                                         options.c_str(), nullptr, graph_.get()),
            path_, what);
  av::check(avfilter_link(source_, 0, bwdif, 0), path_, what);
  av::check(avfilter_link(bwdif, 0, sink_, 0), path_, what);
  av::check(avfilter_graph_config(graph_.get(), nullptr), path_, what);
  width_ = picture->width;
  height_ = picture->height;
  format_ = picture->format;
}

void Deinterlacer::push(const AVFrame* picture, double seconds, const Take& take) {
  // A change of size or format mid-stream starts afresh; the picture held is let go.
  if (!graph_ || picture->width != width_ || picture->height != height_ ||
      picture->format != format_)
    build(picture);
  // The time is set on a second reference, as the caller's picture is const; 1.5 s becomes
  // 1500000. With KEEP_REF the graph takes its own reference and this one is released on return.
  av::Frame in = av::ref_frame(picture);
  in->pts = std::llround(seconds / av_q2d(time_base));
  av::check(av_buffersrc_add_frame_flags(source_, in.get(), AV_BUFFERSRC_FLAG_KEEP_REF), path_,
            "cannot deinterlace a picture");
  drain(take);
}

void Deinterlacer::flush(const Take& take) {
  // Without a graph no picture was ever pushed, so none is held.
  if (!graph_) return;
  av::check(av_buffersrc_add_frame_flags(source_, nullptr, 0), path_,
            "cannot deinterlace a picture");
  drain(take);
}

void Deinterlacer::drain(const Take& take) {
  // The filter may change the time base, so it is read from the sink: at 1/2000000, a pts of
  // 3000000 is 1.5 s.
  const double out_base = av_q2d(av_buffersink_get_time_base(sink_));
  av::Frame out = av::make_frame();
  for (;;) {
    int rc = av_buffersink_get_frame(sink_, out.get());
    // Wanting more input and having reached the end are both normal here, so one push may give no
    // picture or several.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    av::check(rc, path_, "cannot deinterlace a picture");
    take(out.get(), static_cast<double>(out->pts) * out_base);
    av_frame_unref(out.get());
  }
}

}  // namespace recap::media

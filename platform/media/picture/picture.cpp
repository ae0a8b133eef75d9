/*
 * Scales and converts frames through libavfilter, and fills, blends and darkens them with plain
 * byte loops. Scaler keeps one filter graph: scale rebuilds it when a frame's size or pixel format
 * changes, filters writes its chain, and run sends a frame through. Once a converting graph has
 * failed on a frame, that Scaler stops converting colours for good. load_picture uses a Scaler on
 * the first frame that decodes. The drawing functions change the caller's frame in place and
 * expect 8-bit planes with chroma at half size, rounded up.
 */
#include "platform/media/picture/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/picture/picture_colour.hpp"

namespace recap::media {
namespace {

bool format_has_alpha(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool format_is_rgb(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

// Bits of the first component; a format FFmpeg has no descriptor for counts as 8-bit.
int component_depth(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d ? d->comp[0].depth : 8;
}

constexpr int conversion_threads = 4;

// Half-open: x1 and y1 lie just outside. Boxes that do not overlap intersect to one with its edges
// crossed, which empty() catches, so test it before using the widths.
struct Box {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Box intersect(Box a, Box b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Both ends are exact: a = 0 returns under and a = 256 returns over. In between it rounds: 16
// toward 235 at 128 gives 16 + ((219 * 128 + 128) >> 8) = 126.
inline uint8_t mix(uint8_t under, uint8_t over, int a /* 0..256 */) {
  return static_cast<uint8_t>(under + (((over - under) * a + 128) >> 8));
}

}  // namespace

bool has_alpha(const AVFrame* frame) { return format_has_alpha(frame->format); }

Scaler::Scaler(std::string path, Size size, int rotation_quarters, bool fast)
    : path_(std::move(path)),
      size_(size),
      rotation_(rotation_quarters),
      flags_(fast ? "fast_bilinear" : "bicubic") {}

// The turn comes first in the chain, so size_ is the size of the picture after rotation. The
// colour plan is still made from the stored size, which decides how untagged video is read.
std::string Scaler::filters(const AVFrame* input, bool convert) const {
  std::string chain;
  if (rotation_ == 1) chain = "transpose=dir=clock,";
  if (rotation_ == 2) chain = "hflip,vflip,";
  if (rotation_ == 3) chain = "transpose=dir=cclock,";
  const bool alpha = format_has_alpha(input->format);
  const std::string out_format = alpha ? "yuva420p" : "yuv420p";
  const std::string to_size = "scale=w=" + std::to_string(size_.width) +
                              ":h=" + std::to_string(size_.height) + ":flags=" + flags_;
  const ColourPlan plan =
      plan_colour(colour_tags(input), {input->width, input->height}, format_is_rgb(input->format));
  if (!convert || plan.path == ColourPath::as_is || !colour_filters_available(plan.path)) {
    chain += to_size + ":out_range=tv";
    if (format_is_rgb(input->format)) chain += ":out_color_matrix=bt709";
  } else {
    // The conversion runs at the smaller of the stored and the shown size; the scaler
    // keeps the picture's own range and depth until then.
    const std::string range = plan.source.range == 2 ? "pc" : "tv";
    // Naming the same range on both sides stops the scaler from changing it before the colour
    // filters do. Sources deeper than 8 bits pass through a 10-bit format, so yuv420p becomes
    // yuv420p10le.
    const std::string keep = ":in_range=" + range + ":out_range=" + range +
                             ",format=" + (alpha ? "yuva420p" : "yuv420p") +
                             (component_depth(input->format) > 8 ? "10le" : "");
    // The products are 64-bit so that large pictures do not overflow. Going from 1920x1080 to
    // 1280x720 compares 2073600 with 921600, so the picture is scaled first and converted after.
    if (static_cast<std::int64_t>(input->width) * input->height <=
        static_cast<std::int64_t>(size_.width) * size_.height)
      chain += "scale=flags=" + std::string(flags_) + keep + "," +
               colour_filters(plan, out_format) + "," + to_size + ":out_range=tv";
    else
      chain += to_size + keep + "," + colour_filters(plan, out_format);
  }
  return chain + ",setsar=1,format=pix_fmts=" + out_format;
}

void Scaler::build(const AVFrame* input, bool convert) {
  graph_.reset(avfilter_graph_alloc());
  if (!graph_) throw std::bad_alloc();
  const std::string chain = filters(input, convert);
  // A colour conversion works in floating point on every pixel: its filters share the
  // picture out among a few threads, so that it keeps pace with the encoder.
  graph_->nb_threads =
      convert && chain.find("zscale") != std::string::npos ? conversion_threads : 1;
  // An unknown pixel shape is stored with a zero, so it is taken as square.
  AVRational sar = input->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=%d/%d",
                input->width, input->height, input->format, sar.num, sar.den);
  av::check(avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args,
                                         nullptr, graph_.get()),
            path_, "cannot set up the scaler");
  av::check(avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                         nullptr, graph_.get()),
            path_, "cannot set up the scaler");
  // The names are seen from the chain: what the source puts out feeds the chain's "in", and the
  // chain's "out" feeds the sink.
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source_;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink_;
  // The result is kept and checked only after both lists are freed, since check may throw.
  int rc = avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr);
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  av::check(rc, path_, "cannot set up the scaler");
  av::check(avfilter_graph_config(graph_.get(), nullptr), path_, "cannot set up the scaler");
  // Remembered so that scale can tell whether the next frame fits this graph.
  width_ = input->width;
  height_ = input->height;
  format_ = input->format;
  converting_ = convert;
}

av::Frame Scaler::scale(const AVFrame* input) {
  if (!graph_ || input->width != width_ || input->height != height_ || input->format != format_)
    build(input, !colour_failed_);
  try {
    return run(input);
  } catch (const MediaError&) {
    // Tags the converter cannot follow (ICtCp on SDR video, say) give the stored colours
    // rather than no picture; probing has said so.
    if (!converting_) throw;
    colour_failed_ = true;
    build(input, false);
    return run(input);
  }
}

av::Frame Scaler::run(const AVFrame* input) {
  // A reference of its own lets the time stamp be reset without touching the caller's frame.
  av::Frame in = av::ref_frame(input);
  in->pts = 0;
  av::check(av_buffersrc_add_frame_flags(source_, in.get(), 0), path_, "cannot scale a picture");
  av::Frame out = av::make_frame();
  av::check(av_buffersink_get_frame(sink_, out.get()), path_, "cannot scale a picture");
  return out;
}

av::Frame load_picture(const std::string& path, Size size, int rotation_quarters) {
  av::FormatInput fmt = av::open_input(path);
  int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) throw MediaError(in_quotes(path) + ": holds no picture");
  av::CodecContext decoder = av::open_decoder(path, fmt->streams[index], 1);
  av::Packet packet = av::make_packet();
  av::Frame frame = av::make_frame();
  Scaler scaler(path, size, rotation_quarters);
  av::Frame result;
  // One packet may yield several frames; those after the first are ignored.
  auto take = [&](AVFrame* f) {
    if (!result) result = scaler.scale(f);
  };
  while (!result) {
    int rc = av_read_frame(fmt.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    av::check(rc, path, "cannot read the picture");
    if (packet->stream_index == index)
      av::decode_packet(decoder.get(), packet.get(), frame.get(), path, take);
    av_packet_unref(packet.get());
  }
  // Some decoders hand over their picture only when drained, so the end of the file is not yet a
  // failure.
  if (!result) av::decode_packet(decoder.get(), nullptr, frame.get(), path, take);
  if (!result) throw MediaError(in_quotes(path) + ": the picture does not decode");
  return result;
}

void fill_black(AVFrame* frame) { fill_black(frame, {0, 0, frame->width, frame->height}); }

void fill_black(AVFrame* frame, Rect area) {
  Box b = intersect({area.x, area.y, area.x + area.width, area.y + area.height},
                    {0, 0, frame->width, frame->height});
  if (b.empty()) return;
  for (int y = b.y0; y < b.y1; ++y)
    std::memset(frame->data[0] + y * frame->linesize[0] + b.x0, 16, b.x1 - b.x0);
  // Chroma bounds round outward to cover partly filled 2x2 blocks: columns 3 to 5 give samples 1
  // and 2, which also recolour column 2.
  int cx0 = b.x0 / 2, cx1 = (b.x1 + 1) / 2, cy0 = b.y0 / 2, cy1 = (b.y1 + 1) / 2;
  for (int p = 1; p <= 2; ++p)
    for (int y = cy0; y < cy1; ++y)
      std::memset(frame->data[p] + y * frame->linesize[p] + cx0, 128, cx1 - cx0);
  if (has_alpha(frame))
    for (int y = b.y0; y < b.y1; ++y)
      std::memset(frame->data[3] + y * frame->linesize[3] + b.x0, 255, b.x1 - b.x0);
}

void draw(AVFrame* dst, const AVFrame* src, int x, int y, Rect clip, double opacity) {
  Box b = intersect({x, y, x + src->width, y + src->height},
                    intersect({clip.x, clip.y, clip.x + clip.width, clip.y + clip.height},
                              {0, 0, dst->width, dst->height}));
  if (b.empty() || opacity <= 0) return;
  const bool alpha = has_alpha(src);
  // Opacity becomes a weight of 0..256, the scale mix expects. An opaque source at full weight
  // needs no blending, so its rows are copied.
  const int op = static_cast<int>(std::lround(std::min(opacity, 1.0) * 256));
  const bool copy = !alpha && op >= 256;
  const bool dst_alpha = has_alpha(dst);

  for (int yy = b.y0; yy < b.y1; ++yy) {
    uint8_t* d = dst->data[0] + yy * dst->linesize[0];
    // Shifting the source pointer back by x lets both rows be indexed by the destination column.
    const uint8_t* s = src->data[0] + (yy - y) * src->linesize[0] - x;
    if (copy) {
      std::memcpy(d + b.x0, s + b.x0, b.x1 - b.x0);
      continue;
    }
    const uint8_t* a = alpha ? src->data[3] + (yy - y) * src->linesize[3] - x : nullptr;
    for (int xx = b.x0; xx < b.x1; ++xx) {
      // Adding the top bit stretches alpha from 0..255 to 0..256: 255 becomes 256, so a solid
      // pixel replaces what lies under it exactly.
      int w = alpha ? ((a[xx] + (a[xx] >> 7)) * op) >> 8 : op;
      d[xx] = mix(d[xx], s[xx], w);
    }
    if (dst_alpha) {
      uint8_t* da = dst->data[3] + yy * dst->linesize[3];
      for (int xx = b.x0; xx < b.x1; ++xx) {
        int w = alpha ? ((a[xx] + (a[xx] >> 7)) * op) >> 8 : op;
        // Destination alpha moves toward opaque by the same weight, so drawing never makes a pixel
        // more transparent.
        da[xx] = mix(da[xx], 255, w);
      }
    }
  }

  // Chroma: one sample per 2x2 pixels, weighted by the mean alpha of those four, so that
  // an anti-aliased edge keeps the colour its coverage gives; an odd offset lands half a
  // sample off, which no eye sees on a layer edge.
  const int sx = x >> 1, sy = y >> 1;
  const int scw = (src->width + 1) / 2, sch = (src->height + 1) / 2;
  // Clamped to the source's own chroma plane as well. With x = 3 and a source 4 wide, the box ends
  // at 7 and rounds to 4, but the source's two samples end at 3.
  const int cx0 = std::max(b.x0 / 2, sx), cx1 = std::min((b.x1 + 1) / 2, sx + scw);
  const int cy0 = std::max(b.y0 / 2, sy), cy1 = std::min((b.y1 + 1) / 2, sy + sch);
  for (int p = 1; p <= 2; ++p) {
    for (int cy = cy0; cy < cy1; ++cy) {
      uint8_t* d = dst->data[p] + cy * dst->linesize[p];
      const uint8_t* s = src->data[p] + (cy - sy) * src->linesize[p] - sx;
      if (copy) {
        std::memcpy(d + cx0, s + cx0, cx1 - cx0);
        continue;
      }
      const int ay = 2 * (cy - sy);
      const uint8_t* a0 = alpha ? src->data[3] + ay * src->linesize[3] : nullptr;
      // With an odd height the last chroma row has one luma row beneath it, which is then counted
      // twice; bx does the same for columns.
      const uint8_t* a1 =
          alpha ? src->data[3] + std::min(ay + 1, src->height - 1) * src->linesize[3] : nullptr;
      for (int cx = cx0; cx < cx1; ++cx) {
        int w = op;
        if (alpha) {
          const int ax = 2 * (cx - sx), bx = std::min(ax + 1, src->width - 1);
          const int mean = (a0[ax] + a0[bx] + a1[ax] + a1[bx] + 2) >> 2;
          w = ((mean + (mean >> 7)) * op) >> 8;
        }
        d[cx] = mix(d[cx], s[cx], w);
      }
    }
  }
}

// Pulls each sample toward its black value, 16 for luma and 128 for chroma, leaving any alpha
// plane alone. At 0.5, k is 128 and luma 235 becomes 16 + 110 = 126.
void darken(AVFrame* frame, double brightness) {
  if (brightness >= 1) return;
  const int k = static_cast<int>(std::lround(std::max(brightness, 0.0) * 256));
  for (int p = 0; p < 3; ++p) {
    const int base = p == 0 ? 16 : 128;
    const int w = p == 0 ? frame->width : (frame->width + 1) / 2;
    const int h = p == 0 ? frame->height : (frame->height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = frame->data[p] + y * frame->linesize[p];
      for (int x = 0; x < w; ++x)
        row[x] = static_cast<uint8_t>(base + (((row[x] - base) * k + 128) >> 8));
    }
  }
}

}  // namespace recap::media

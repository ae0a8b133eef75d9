#include "platform/media/picture/picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recap::media {
namespace {

bool format_has_alpha(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// A rectangle as its edges: columns [x0, x1), rows [y0, y1).
struct Edges {
  int x0, y0, x1, y1;
  explicit Edges(Rect r) : x0(r.x), y0(r.y), x1(r.x + r.width), y1(r.y + r.height) {}
};

inline uint8_t mix(uint8_t under, uint8_t over, int a /* 0..256 */) {
  return static_cast<uint8_t>(under + (((over - under) * a + 128) >> 8));
}

}  // namespace

bool has_alpha(const AVFrame* frame) { return format_has_alpha(frame->format); }

void fill_black(AVFrame* frame) { fill_black(frame, {0, 0, frame->width, frame->height}); }

void fill_black(AVFrame* frame, Rect area) {
  const Rect inside = intersect(area, {0, 0, frame->width, frame->height});
  if (inside.empty()) return;
  const Edges b(inside);
  for (int y = b.y0; y < b.y1; ++y)
    std::memset(frame->data[0] + y * frame->linesize[0] + b.x0, 16, b.x1 - b.x0);
  int cx0 = b.x0 / 2, cx1 = (b.x1 + 1) / 2, cy0 = b.y0 / 2, cy1 = (b.y1 + 1) / 2;
  for (int p = 1; p <= 2; ++p)
    for (int y = cy0; y < cy1; ++y)
      std::memset(frame->data[p] + y * frame->linesize[p] + cx0, 128, cx1 - cx0);
  if (has_alpha(frame))
    for (int y = b.y0; y < b.y1; ++y)
      std::memset(frame->data[3] + y * frame->linesize[3] + b.x0, 255, b.x1 - b.x0);
}

void draw(AVFrame* dst, const AVFrame* src, int x, int y, Rect clip, double opacity) {
  const Rect inside =
      intersect({x, y, src->width, src->height}, intersect(clip, {0, 0, dst->width, dst->height}));
  if (inside.empty() || opacity <= 0) return;
  const Edges b(inside);
  const bool alpha = has_alpha(src);
  const int op = static_cast<int>(std::lround(std::min(opacity, 1.0) * 256));
  const bool copy = !alpha && op >= 256;
  const bool dst_alpha = has_alpha(dst);

  for (int yy = b.y0; yy < b.y1; ++yy) {
    uint8_t* d = dst->data[0] + yy * dst->linesize[0];
    const uint8_t* s = src->data[0] + (yy - y) * src->linesize[0] - x;
    if (copy) {
      std::memcpy(d + b.x0, s + b.x0, b.x1 - b.x0);
      continue;
    }
    const uint8_t* a = alpha ? src->data[3] + (yy - y) * src->linesize[3] - x : nullptr;
    for (int xx = b.x0; xx < b.x1; ++xx) {
      int w = alpha ? ((a[xx] + (a[xx] >> 7)) * op) >> 8 : op;
      d[xx] = mix(d[xx], s[xx], w);
    }
    if (dst_alpha) {
      uint8_t* da = dst->data[3] + yy * dst->linesize[3];
      for (int xx = b.x0; xx < b.x1; ++xx) {
        int w = alpha ? ((a[xx] + (a[xx] >> 7)) * op) >> 8 : op;
        da[xx] = mix(da[xx], 255, w);
      }
    }
  }

  // Chroma: one sample per 2x2 pixels, weighted by the mean alpha of those four, so that
  // an anti-aliased edge keeps the colour its coverage gives; an odd offset lands half a
  // sample off, which no eye sees on a layer edge.
  const int sx = x >> 1, sy = y >> 1;
  const int scw = (src->width + 1) / 2, sch = (src->height + 1) / 2;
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

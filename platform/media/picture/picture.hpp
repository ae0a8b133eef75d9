// Pictures on the output canvas: 8-bit YUV 4:2:0 frames (with an alpha plane for pictures
// that have transparency), the scaling filter that brings decoded frames to a layer's size
// and upright, and the few drawing operations the compositor needs.
#pragma once

#include <string>

#include "platform/media/base/types.hpp"
#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {

// Scales (and turns upright) decoded frames to one size: yuv420p, or yuva420p for frames
// with transparency, in the recap's colours (picture_colour.hpp). Rebuilds its filter graph
// when the input's size or format changes. `fast` takes the cheapest filter (for drafts) over
// the sharpest.
class Scaler {
 public:
  Scaler(std::string path, Size size, int rotation_quarters, bool fast = false);
  // A new frame of the target size; the input is left as it was.
  av::Frame scale(const AVFrame* input);
  // Whether the colours needed a conversion that failed, so that they are shown as stored.
  bool colour_conversion_failed() const { return colour_failed_; }

 private:
  std::string filters(const AVFrame* input, bool convert) const;
  void build(const AVFrame* input, bool convert);
  av::Frame run(const AVFrame* input);
  std::string path_;
  Size size_;
  int rotation_;
  const char* flags_;
  av::Graph graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
  bool converting_ = false;
  bool colour_failed_ = false;
};

// Decodes a still picture and scales it to `size`.
av::Frame load_picture(const std::string& path, Size size, int rotation_quarters = 0);

bool has_alpha(const AVFrame* frame);

// Black (limited-range YUV) over the whole frame, or over a rectangle of it.
void fill_black(AVFrame* frame);
void fill_black(AVFrame* frame, Rect area);

// Draws `src` with its top-left corner at (x, y) of `dst`, only inside `clip` (in dst's
// coordinates). Uses src's alpha plane when it has one, times `opacity` (0..1).
void draw(AVFrame* dst, const AVFrame* src, int x, int y, Rect clip, double opacity = 1);

// Moves the picture toward black: 1 leaves it, 0 gives black.
void darken(AVFrame* frame, double brightness);

}  // namespace recap::media

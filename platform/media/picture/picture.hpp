// Pictures on the output canvas: 8-bit YUV 4:2:0 frames (with an alpha plane for pictures
// that have transparency), and the few drawing operations the compositor needs.
#pragma once

#include "platform/media/base/types.hpp"
#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {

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

// Drawing a layer with transparency onto the canvas: luma pixel by pixel, chroma (one
// sample per 2x2 pixels) by how much of its block the layer covers.
#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/media/picture/picture.hpp"

namespace recap::media {
namespace {

void fill(AVFrame* f, int plane, std::uint8_t value) {
  const int w = plane == 0 ? f->width : (f->width + 1) / 2;
  const int h = plane == 0 ? f->height : (f->height + 1) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->data[plane][y * f->linesize[plane] + x] = value;
}

struct BlockCase {
  const char* name;
  std::array<std::uint8_t, 4> alpha;  // top-left, top-right, bottom-left, bottom-right
  double opacity;
  int chroma;  // expected U (and V) of the block
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class DrawBlock : public ::testing::TestWithParam<BlockCase> {};

// A 2x2 layer of light, strongly coloured pixels over a black canvas.
TEST_P(DrawBlock, ChromaFollowsTheCoverageOfItsBlock) {
  const BlockCase& c = GetParam();
  av::Frame canvas = av::video_frame(4, 4, AV_PIX_FMT_YUV420P);
  fill_black(canvas.get());
  av::Frame layer = av::video_frame(2, 2, AV_PIX_FMT_YUVA420P);
  fill(layer.get(), 0, 235);
  fill(layer.get(), 1, 200);
  fill(layer.get(), 2, 56);
  for (int k = 0; k < 4; ++k) layer->data[3][(k / 2) * layer->linesize[3] + k % 2] = c.alpha[k];

  draw(canvas.get(), layer.get(), 2, 2, {0, 0, 4, 4}, c.opacity);

  for (int k = 0; k < 4; ++k) {
    const int expected = 16 + static_cast<int>(219 * c.alpha[k] / 255.0 * c.opacity + 0.5);
    EXPECT_NEAR(canvas->data[0][(2 + k / 2) * canvas->linesize[0] + 2 + k % 2], expected, 1)
        << "luma of pixel " << k;
  }
  EXPECT_NEAR(canvas->data[1][1 * canvas->linesize[1] + 1], c.chroma, 1);
  EXPECT_NEAR(canvas->data[2][1 * canvas->linesize[2] + 1], 256 - c.chroma, 1);
  // The rest of the canvas is untouched.
  EXPECT_EQ(canvas->data[0][0], 16);
  EXPECT_EQ(canvas->data[1][0], 128);
}

INSTANTIATE_TEST_SUITE_P(
    Coverage, DrawBlock,
    ::testing::Values(BlockCase{"opaque", {255, 255, 255, 255}, 1, 200},
                      BlockCase{"clear", {0, 0, 0, 0}, 1, 128},
                      // One pixel of four, whichever it is, gives a quarter of the colour.
                      BlockCase{"top_left_only", {255, 0, 0, 0}, 1, 146},
                      BlockCase{"bottom_right_only", {0, 0, 0, 255}, 1, 146},
                      BlockCase{"left_half", {255, 0, 255, 0}, 1, 164},
                      BlockCase{"opaque_at_half_opacity", {255, 255, 255, 255}, 0.5, 164}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace recap::media

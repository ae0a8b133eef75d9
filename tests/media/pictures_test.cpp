// A source's picture chain and the pictures it gives for a clip's frames: colours reach
// BT.709 in the pixels, an interlaced source is made whole at the rate the output needs,
// and pictures read from a frame inside the clip are exactly those of a read from its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/media/io/demux.hpp"
#include "platform/media/picture/picture_colour.hpp"
#include "platform/media/source/chain.hpp"
#include "platform/media/source/pictures.hpp"
#include "tests/support/support.hpp"

namespace recap::test {
namespace {

using media::ColourTags;
using media::Size;

struct Yuv {
  int y, u, v;
};

// An RGB colour (0..255) as a YUV matrix with weights kr, kb stores it.
Yuv encode(double r, double g, double b, double kr, double kb, bool full) {
  r /= 255;
  g /= 255;
  b /= 255;
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  const double u = (b - y) / (2 * (1 - kb)), v = (r - y) / (2 * (1 - kr));
  if (full)
    return {static_cast<int>(std::lround(255 * y)), static_cast<int>(std::lround(128 + 255 * u)),
            static_cast<int>(std::lround(128 + 255 * v))};
  return {static_cast<int>(std::lround(16 + 219 * y)), static_cast<int>(std::lround(128 + 224 * u)),
          static_cast<int>(std::lround(128 + 224 * v))};
}

media::av::Frame flat_picture(Size size, Yuv c, ColourTags tags) {
  media::av::Frame f = media::av::video_frame(size.width, size.height, AV_PIX_FMT_YUV420P);
  for (int y = 0; y < size.height; ++y)
    std::memset(f->data[0] + y * f->linesize[0], c.y, size.width);
  for (int y = 0; y < size.height / 2; ++y) {
    std::memset(f->data[1] + y * f->linesize[1], c.u, size.width / 2);
    std::memset(f->data[2] + y * f->linesize[2], c.v, size.width / 2);
  }
  f->colorspace = static_cast<AVColorSpace>(tags.matrix);
  f->color_primaries = static_cast<AVColorPrimaries>(tags.primaries);
  f->color_trc = static_cast<AVColorTransferCharacteristic>(tags.transfer);
  f->color_range = static_cast<AVColorRange>(tags.range);
  return f;
}

// One colour stored by each kind of source's rules comes out as BT.709 stores it, limited
// range, whatever the conversion its plan takes (or none).
TEST(PictureChain, ColoursReachBt709InThePixels) {
  const double r = 39, g = 179, b = 59;
  const Yuv want = encode(r, g, b, 0.2126, 0.0722, false);
  struct Case {
    const char* what;
    ColourTags tags;
    Size size;
    Yuv stored;
  };
  const Case cases[] = {
      {"untagged SD (BT.601)", {2, 2, 2, 0}, {640, 480}, encode(r, g, b, 0.299, 0.114, false)},
      {"BT.601 full range", {6, 6, 6, 2}, {640, 480}, encode(r, g, b, 0.299, 0.114, true)},
      {"untagged HD (BT.709)", {2, 2, 2, 0}, {1280, 720}, want},
      {"BT.709 full range", {1, 1, 1, 2}, {1280, 720}, encode(r, g, b, 0.2126, 0.0722, true)},
  };
  for (const Case& c : cases) {
    media::SourceInfo info;
    info.path = c.what;
    info.coded_size = c.size;
    info.colour = media::plan_colour(c.tags, c.size, false);
    media::ChainSettings settings;
    settings.box = {64, 36};
    media::PictureChain chain(info, settings);
    media::av::Frame in = flat_picture(c.size, c.stored, c.tags);
    media::av::Frame out = chain.finish(in.get());
    ASSERT_EQ(out->format, AV_PIX_FMT_YUV420P) << c.what;
    ASSERT_EQ(out->width, 64);
    const Yuv got{out->data[0][18 * out->linesize[0] + 32], out->data[1][9 * out->linesize[1] + 16],
                  out->data[2][9 * out->linesize[2] + 16]};
    EXPECT_NEAR(got.y, want.y, 2) << c.what;
    EXPECT_NEAR(got.u, want.u, 2) << c.what;
    EXPECT_NEAR(got.v, want.v, 2) << c.what;
    EXPECT_FALSE(chain.bypassed(media::Stage::colour)) << c.what;
  }
}

class Pictures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // A bar moving 6 pixels a field, 25 frames (50 fields) a second, top field first.
    sh("ffmpeg -v error -y -f lavfi -i \"color=black:s=320x240:r=50:d=2[b];"
       "color=white:s=16x240:r=50:d=2[w];[b][w]overlay=x='10+150*t':y=0\" -vf "
       "interlace=scan=tff -c:v libx264 -preset ultrafast -g 12 -flags +ildct+ilme -top 1 "
       "-pix_fmt yuv420p " +
       shell_quote(interlaced().string()));
    sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=3 -c:v libx264 -preset "
       "ultrafast -g 25 -pix_fmt yuv420p " +
       shell_quote(progressive().string()));
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::filesystem::path interlaced() { return *dir_ / "50i.mp4"; }
  static std::filesystem::path progressive() { return *dir_ / "25p.mp4"; }
  static TempDir* dir_;
};
TempDir* Pictures::dir_ = nullptr;

// Made whole at the field rate only where the output needs it: a 25i source in a 25 fps
// recap gives a picture for each frame, at the frame's time.
TEST_F(Pictures, AnInterlacedSourceIsMadeWholeAtTheRateTheOutputNeeds) {
  const media::SourceInfo info = media::probe(interlaced().string());
  ASSERT_EQ(info.interlace, media::Interlace::flagged_pictures);
  EXPECT_DOUBLE_EQ(info.picture_rate(), 50);
  for (bool field_rate : {false, true}) {
    media::ChainSettings settings;
    settings.box = {320, 240};
    settings.field_rate = field_rate;
    media::PictureChain chain(info, settings);
    media::StreamReader reader(info.path, AVMEDIA_TYPE_VIDEO);
    std::vector<double> decoded, whole;
    for (;;) {
      std::optional<media::TimedFrame> f = reader.next();
      if (f) decoded.push_back(f->time);
      chain.send(f ? &*f : nullptr);
      while (std::optional<media::TimedFrame> w = chain.receive()) whole.push_back(w->time);
      if (!f) break;
    }
    ASSERT_EQ(decoded.size(), 50u);
    if (field_rate) {
      ASSERT_EQ(whole.size(), 100u);
      for (size_t k = 0; k < whole.size(); ++k)
        EXPECT_NEAR(whole[k], 0.02 * static_cast<double>(k), 1e-3) << k;
    } else {
      ASSERT_EQ(whole.size(), decoded.size());
      for (size_t k = 0; k < whole.size(); ++k) EXPECT_NEAR(whole[k], decoded[k], 1e-5) << k;
    }
  }
}

// Reading from a frame inside the clip (as a part of the recap rendered on its own does)
// gives exactly the pictures a read from the clip's start gives from that frame on.
TEST_F(Pictures, ReadFromAFrameInsideTheClipGivesTheSamePictures) {
  for (const auto& path : {progressive(), interlaced()}) {
    const media::SourceInfo info = media::probe(path.string());
    const media::Rational rate{50, 1};
    const std::int64_t count = 90, from = 61;  // cut at 0.3 s; frame 61 is 1.52 s in
    auto read = [&](std::int64_t first) {
      media::SourcePictures pictures(info, {160, 120}, {0.3, rate, count, first}, {});
      std::vector<media::ShownPicture> all;
      while (std::optional<media::ShownPicture> p = pictures.next()) all.push_back(std::move(*p));
      return all;
    };
    std::vector<media::ShownPicture> whole = read(0), part = read(from);
    ASSERT_FALSE(part.empty()) << path;
    EXPECT_EQ(part.front().frame, from) << path;
    // The picture the whole read shows on frame `from`, and each after it.
    auto shown = std::find_if(whole.rbegin(), whole.rend(),
                              [&](const media::ShownPicture& p) { return p.frame <= from; })
                     .base() -
                 1;
    ASSERT_EQ(whole.end() - shown, static_cast<std::ptrdiff_t>(part.size())) << path;
    for (size_t k = 0; k < part.size(); ++k, ++shown) {
      if (k > 0) {
        EXPECT_EQ(part[k].frame, shown->frame) << path << " " << k;
      }
      const AVFrame* a = part[k].picture.get();
      const AVFrame* b = shown->picture.get();
      bool same = true;
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? a->height / 2 : a->height); ++y)
          same =
              same && std::memcmp(a->data[p] + y * a->linesize[p], b->data[p] + y * b->linesize[p],
                                  p ? a->width / 2 : a->width) == 0;
      EXPECT_TRUE(same) << path << ": picture " << k << " differs";
    }
  }
}

}  // namespace
}  // namespace recap::test

// Sources as people have them, each kind made small with the ffmpeg tool and rendered into
// a recap, then checked by decoding it: pixels that are not square, colour matrices other
// than BT.709, HDR (HLG and PQ), and interlaced video.
#include <gtest/gtest.h>

#include "tests/support/support.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Renders the sources one after another (3 s each, one second of crossfade between) and
// gives the times at which each is on screen alone, fully faded in.
std::vector<double> render_in_turn(const TempDir& dir, const std::vector<fs::path>& sources,
                                   const fs::path& out) {
  Builder b(dir);
  std::vector<Clip> clips;
  std::vector<double> alone;
  for (size_t k = 0; k < sources.size(); ++k) {
    clips.push_back(media::open_video(sources[k].string()).subclip(0, 3));
    alone.push_back(2.0 * static_cast<double>(k) + 1.5);
  }
  media::render(b.recap(clips), out.string(), fast());
  return alone;
}

// The first and last column on row `y` lit by the picture (the bars are black).
std::pair<int, int> lit_columns(const Frame& f, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < f.width; ++x)
    if (f.at(x, y).g > 60) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

// Framing follows the shape the pixels show, not the stored size: a PAL clip whose pixels
// are wide fills the 16:9 frame, an NTSC 4:3 clip whose pixels are narrow is 1440 wide, a
// file whose container states 16:9 over square coded pixels fills it too, and a wide-pixel
// clip turned upright by its display matrix stands 608 wide.
TEST(Sources, NonSquarePixelsAreFramedByTheirShownShape) {
  TempDir dir;
  auto white = [&](const std::string& name, const std::string& size, const std::string& vf,
                   const std::string& extra = "") {
    fs::path p = dir / name;
    sh("ffmpeg -v error -y -f lavfi -i color=white:s=" + size + ":r=25:d=3 -vf " + vf +
       " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + extra + " " + q(p));
    return p;
  };
  fs::path pal = white("pal.mp4", "720x576", "setsar=64/45");
  fs::path ntsc = white("ntsc.mp4", "720x480", "setsar=8/9");
  fs::path square = white("square.mp4", "720x576", "setsar=1");
  fs::path container = dir / "container.mkv";
  sh("ffmpeg -v error -y -i " + q(square) + " -c copy -aspect 16:9 " + q(container));
  fs::path phone = dir / "phone.mp4";
  sh("ffmpeg -v error -y -i " + q(pal) + " -c copy -metadata:s:v rotate=270 " + q(phone));

  struct Case {
    fs::path source;
    int first, last;  // the lit columns
  };
  std::vector<Case> cases{
      {pal, 0, 1919}, {ntsc, 240, 1679}, {container, 0, 1919}, {phone, 656, 1263}};
  std::vector<fs::path> sources;
  for (const Case& c : cases) sources.push_back(c.source);
  fs::path out = dir / "out.mp4";
  std::vector<double> alone = render_in_turn(dir, sources, out);
  for (size_t k = 0; k < cases.size(); ++k) {
    Frame f = frame_at(out, alone[k]);
    auto [first, last] = lit_columns(f, 540);
    EXPECT_NEAR(first, cases[k].first, 2) << cases[k].source.filename();
    EXPECT_NEAR(last, cases[k].last, 2) << cases[k].source.filename();
    // Top to bottom in every case.
    EXPECT_GT(f.at(960, 2).g, 200) << cases[k].source.filename();
    EXPECT_GT(f.at(960, 1077).g, 200) << cases[k].source.filename();
  }
}

// One green, stored by each kind of source's own rules, must come out the same green when
// the recap is decoded as BT.709: SD video is BT.601 whether it says so or, untagged, its
// size does; full range and the PAL tag are read as such; HD video, tagged or not, is
// BT.709 already.
TEST(Sources, EachColourMatrixIsConvertedToTheRecaps) {
  TempDir dir;
  const Rgb green{39, 179, 59};
  struct Case {
    const char* name;
    const char* size;
    const char* encode;  // scale options that store the RGB colour as this source does
    const char* tags;
  };
  const std::vector<Case> cases{
      {"bt601 tagged.mp4", "640x480", "out_color_matrix=bt601:out_range=tv",
       "-colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m"},
      {"bt601 untagged.mp4", "640x480", "out_color_matrix=bt601:out_range=tv", ""},
      {"bt601 full range.mp4", "640x480", "out_color_matrix=bt601:out_range=pc",
       "-colorspace smpte170m -color_range pc"},
      {"pal.mp4", "720x576", "out_color_matrix=bt601:out_range=tv",
       "-colorspace bt470bg -color_primaries bt470bg -color_trc gamma28"},
      {"bt709 tagged.mp4", "1280x720", "out_color_matrix=bt709:out_range=tv",
       "-colorspace bt709 -color_primaries bt709 -color_trc bt709"},
      {"bt709 untagged.mp4", "1280x720", "out_color_matrix=bt709:out_range=tv", ""},
  };
  std::vector<fs::path> sources;
  for (const Case& c : cases) {
    fs::path p = dir / c.name;
    sh(std::string("ffmpeg -v error -y -f lavfi -i color=c=0x27B33B:s=") + c.size +
       ":r=25:d=3,format=rgb24 -vf scale=" + c.encode +
       ",format=yuv420p -c:v libx264 -preset ultrafast " + c.tags + " " + q(p));
    sources.push_back(p);
  }
  fs::path out = dir / "out.mp4";
  std::vector<double> alone = render_in_turn(dir, sources, out);
  for (size_t k = 0; k < cases.size(); ++k) {
    Rgb got = frame_at(out, alone[k]).mean(860, 440, 1060, 640);
    EXPECT_LE(distance(got, green), 5) << cases[k].name << ": " << show(got);
  }
}

// HDR clips as phones and mastering tools write them (HEVC Main 10, BT.2020, HLG or PQ),
// with a red, a green and a grey patch: shown as SDR, they must look as a careful
// conversion with the ffmpeg tool makes them look (zscale to linear light, BT.709
// primaries, Hable's tone curve), not as their stored values read as BT.709.
class Hdr : public testing::TestWithParam<const char*> {};

TEST_P(Hdr, IsToneMappedToSdr) {
  const std::string transfer = GetParam();
  if (run({"sh", "-c", "ffmpeg -hide_banner -encoders | grep -q libx265"}).status != 0)
    GTEST_SKIP() << "this ffmpeg has no libx265 to make the HDR clip with";
  TempDir dir;
  fs::path source = dir / "hdr.mp4";
  sh("ffmpeg -v error -y -f lavfi -i "
     "'color=c=red:s=320x360:r=25:d=3[a];color=c=0x27B33B:s=320x360:r=25:d=3[b];"
     "color=c=0xC0C0C0:s=320x360:r=25:d=3[c];[a][b][c]hstack=3' -vf "
     "'format=gbrp,setparams=color_primaries=bt709:color_trc=bt709:colorspace=gbr:range=pc,"
     "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt2020:t=" +
     transfer +
     ":m=bt2020nc:r=limited,format=yuv420p10le' -c:v libx265 -preset ultrafast -x265-params "
     "log-level=error:colorprim=bt2020:transfer=" +
     transfer + ":colormatrix=bt2020nc -color_primaries bt2020 -color_trc " + transfer +
     " -colorspace bt2020nc " + q(source));
  // The reference: the first picture converted by the ffmpeg tool, as RGB.
  RunResult ref = run({"ffmpeg", "-v", "error", "-i", source.string(), "-frames:v", "1", "-vf",
                       "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                       "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p,"
                       "scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
                       "-f", "rawvideo", "-"});
  ASSERT_EQ(ref.status, 0) << ref.err;
  ASSERT_EQ(ref.out.size(), 960u * 360 * 3);
  Frame reference{960, 360, std::vector<std::uint8_t>(ref.out.begin(), ref.out.end())};

  fs::path out = dir / "out.mp4";
  double t = render_in_turn(dir, {source}, out)[0];
  Frame f = frame_at(out, t);
  // The renderer's conversion is the reference's, so the tolerance is only for the
  // encoder's rounding; the stored values read as BT.709 lie 50 or more away.
  // 960x360 is wider than 16:9: 1920x720 between bars, each patch 640 wide.
  for (int k = 0; k < 3; ++k) {
    Rgb want = reference.mean(320 * k + 120, 140, 320 * k + 200, 220);
    Rgb got = f.mean(640 * k + 270, 470, 640 * k + 370, 610);
    EXPECT_LE(distance(got, want), 8)
        << transfer << ", patch " << k << ": " << show(got) << ", want " << show(want);
  }
  Rgb red = f.mean(270, 470, 370, 610);
  EXPECT_GT(red.r, 130) << show(red);
  EXPECT_LT(std::max(red.g, red.b), 30) << show(red);
}

INSTANTIATE_TEST_SUITE_P(Transfers, Hdr, testing::Values("arib-std-b67", "smpte2084"),
                         [](const auto& i) { return recap::test::case_name(i.index, i.param); });

// Pixels whose line differs from both lines around it in the same direction, by more than a
// step no progressive picture of this scene has: the teeth of two fields woven together.
int combed_pixels(const Frame& f, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = std::max(y0, 1); y < std::min(y1, f.height - 1); ++y)
    for (int x = x0; x < x1; ++x) {
      int above = f.at(x, y - 1).g, here = f.at(x, y).g, below = f.at(x, y + 1).g;
      if ((here - above) * (here - below) > 60 * 60) ++n;
    }
  return n;
}

// A 1080i clip (top field first, flagged interlaced) of a white bar that moves 16 pixels a
// field: deinterlaced, its edges are clean; woven, every other line is off by a field.
// A progressive clip of fine stripes that move is left alone (a deinterlacer would blur it).
TEST(Sources, InterlacedVideoIsDeinterlacedAndProgressiveIsNot) {
  TempDir dir;
  fs::path interlaced = dir / "1080i.mp4";
  sh("ffmpeg -v error -y -f lavfi -i "
     "\"color=black:s=1920x1080:r=50:d=3[b];color=white:s=120x1080:r=50:d=3[w];"
     "[b][w]overlay=x='200+800*t':y=0\" -vf interlace=scan=tff -c:v libx264 -preset ultrafast "
     "-flags +ildct+ilme -top 1 -pix_fmt yuv420p " +
     q(interlaced));
  fs::path stripes = dir / "stripes.mp4";
  sh("ffmpeg -v error -y -f lavfi -i "
     "\"color=black:s=400x1080:r=25:d=3,drawgrid=w=400:h=2:t=1:c=white[s];"
     "color=black:s=1920x1080:r=25:d=3[b];[b][s]overlay=x='200+400*t':y=0\" -c:v libx264 "
     "-preset ultrafast -crf 10 -pix_fmt yuv420p " +
     q(stripes));
  fs::path out = dir / "out.mp4";
  std::vector<double> alone = render_in_turn(dir, {interlaced, stripes}, out);

  Frame woven = frame_at(out, alone[0]);
  // The bar is near x = 200 + 800 t; look at the whole band it can be in.
  int combs = combed_pixels(woven, 0, 100, 1920, 980);
  EXPECT_LT(combs, 500) << "combed pixels in the deinterlaced clip";
  // The bar is there at all (deinterlacing did not lose it).
  auto [first, last] = lit_columns(woven, 540);
  EXPECT_GT(last - first, 100);

  Frame fine = frame_at(out, alone[1]);
  int stripes_kept = combed_pixels(fine, 0, 100, 1920, 980);
  EXPECT_GT(stripes_kept, 100000) << "the progressive stripes were smoothed away";
}

}  // namespace
}  // namespace recap::test

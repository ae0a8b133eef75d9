// Recaps rendered through the media API from small generated clips, checked by decoding the
// written file: streams, size, length, pictures at chosen times, loudness, and what is left
// on disk after a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "platform/error.hpp"
#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

// Two clips, 4:3 red (quiet, 25 fps) then 16:9 blue (loud, 30 fps): 3 + 3 - 1 = 5 s.
class TwoClips : public testing::Test {
 protected:
  // Rendering is the slow part, so it happens once for the suite and the tests only read the
  // finished file. Both sources last 4 s and are cut to 3 s; the red one loses half a second at
  // each end, so its trimmed start is exercised too.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    colour_video(*dir_ / "red.mp4", "red", "640x480", 25, 4, 0.02);
    colour_video(*dir_ / "blue.mp4", "blue", "1280x720", 30, 4, 0.9, 660);
    Builder b(*dir_);
    Clip red = media::open_video((*dir_ / "red.mp4").string()).subclip(0.5, 3.5).audio_normalize();
    Clip blue = media::open_video((*dir_ / "blue.mp4").string()).subclip(0, 3).audio_normalize();
    out_ = new fs::path(*dir_ / "out.mp4");
    media::render(b.recap({red, blue}), out_->string(), fast());
  }
  static void TearDownTestSuite() {
    delete out_;
    delete dir_;
  }
  // Static because googletest builds a new fixture object for each test, while the directory and
  // the output path have to outlive them all until the suite is torn down.
  static TempDir* dir_;
  static fs::path* out_;
};
TempDir* TwoClips::dir_ = nullptr;
fs::path* TwoClips::out_ = nullptr;

TEST_F(TwoClips, StreamsSizeAndLength) {
  StreamsInfo info = probe_streams(*out_);
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1080);
  EXPECT_EQ(info.video_codec, "h264");
  EXPECT_EQ(info.pixel_format, "yuv420p");
  EXPECT_EQ(info.audio_codec, "aac");
  EXPECT_EQ(info.sample_rate, 48000);
  EXPECT_EQ(info.channels, 2);
  EXPECT_NEAR(info.frame_rate, 30, 0.01) << "the highest source rate";
  EXPECT_NEAR(info.duration, 5.0, 0.05);
}

TEST_F(TwoClips, PicturesOverTime) {
  Frame first = frame_at(*out_, 0);
  EXPECT_TRUE(near(first.mean(0, 0, 1920, 1080), black, 8)) << show(first.mean(0, 0, 1920, 1080));

  // The 4:3 clip alone: 1440x1080 in the middle, black bars of 240 px each side.
  Frame one = frame_at(*out_, 1.5);
  // 640x480 scaled to 1080 lines is 1080 * 640 / 480 = 1440 wide, so the picture spans columns 240
  // to 1680. The boxes stay clear of those edges, where scaling and chroma subsampling blend the
  // colours.
  EXPECT_TRUE(near(one.mean(300, 100, 1620, 980), red)) << show(one.mean(300, 100, 1620, 980));
  EXPECT_TRUE(near(one.mean(0, 0, 230, 1080), black, 8)) << show(one.mean(0, 0, 230, 1080));
  EXPECT_TRUE(near(one.mean(1690, 0, 1920, 1080), black, 8));

  // Halfway through the crossfade (2 s to 3 s) both pictures show: red and blue mixed in the
  // middle, and the bars of the first clip half covered by the second's blue.
  Frame mid = frame_at(*out_, 2.5);
  // An even mix puts red and blue each near 128. The lower bounds fail if either clip is absent,
  // the upper ones if either still shows at full strength.
  Rgb m = mid.mean(600, 300, 1300, 800);
  EXPECT_GT(m.r, 70) << show(m);
  EXPECT_GT(m.b, 70) << show(m);
  EXPECT_LT(m.r, 190) << show(m);
  EXPECT_LT(m.b, 190) << show(m);
  // Columns 0 to 200 lie inside the first clip's left bar, so that clip adds only black here: red
  // must stay near zero while the blue is already coming in.
  Rgb bar = mid.mean(0, 100, 200, 980);
  EXPECT_LT(bar.r, 20) << show(bar);
  EXPECT_GT(bar.b, 70) << show(bar);

  // The second clip starts at 2 s and is alone from 3 s. Being 16:9 it has no bars, so the mean
  // can be taken over the whole frame.
  Frame two = frame_at(*out_, 3.5);
  EXPECT_TRUE(near(two.mean(0, 0, 1920, 1080), blue)) << show(two.mean(0, 0, 1920, 1080));
}

TEST_F(TwoClips, EachClipAtTheLoudnessTarget) {
  // Measured where each clip plays alone at full level.
  double quiet = loudness(*out_, 1.0, 2.0);
  // The two windows stop at 2 s and start at 3 s, so neither takes in sound from the crossfade.
  double loud = loudness(*out_, 3.0, 4.0);
  EXPECT_NEAR(quiet, -14, 1.0);
  EXPECT_NEAR(loud, -14, 1.0);
  // Tighter than the two checks above, which together would still let the clips lie 2 apart.
  EXPECT_NEAR(quiet, loud, 1.0);
}

// A phone clip: coded landscape, green left and yellow right, with a display matrix that
// turns it a quarter clockwise: upright it shows green on top, 608x1080 between bars.
TEST(Render, RotatedClipIsShownUpright) {
  TempDir dir;
  std::string coded = (dir / "coded.mp4").string();
  sh("ffmpeg -v error -y -f lavfi -i color=green:s=320x360:r=30:d=3 -f lavfi -i "
     "color=yellow:s=320x360:r=30:d=3 -filter_complex '[0:v][1:v]hstack[v]' -map '[v]' -c:v "
     "libx264 -preset ultrafast -pix_fmt yuv420p " +
     shell_quote(coded));
  // The streams are copied, not encoded again: the stored pictures stay 640x360 and only the
  // rotation metadata differs.
  sh("ffmpeg -v error -y -i " + shell_quote(coded) + " -c copy -metadata:s:v rotate=270 " +
     shell_quote((dir / "phone.mp4").string()));
  Builder b(dir);
  Clip phone = media::open_video((dir / "phone.mp4").string());
  ASSERT_EQ(phone.size(), (Size{360, 640}));
  fs::path out = dir / "out.mp4";
  media::render(b.recap({phone}), out.string(), fast());
  Frame f = frame_at(out, 1.5);
  EXPECT_TRUE(near(f.mean(900, 100, 1020, 400), green)) << show(f.mean(900, 100, 1020, 400));
  EXPECT_TRUE(near(f.mean(900, 700, 1020, 1000), yellow)) << show(f.mean(900, 700, 1020, 1000));
  EXPECT_TRUE(near(f.mean(0, 0, 600, 1080), black, 8));
  EXPECT_TRUE(near(f.mean(1320, 0, 1920, 1080), black, 8));
}

TEST(Render, SourceWithoutSoundGivesSilence) {
  TempDir dir;
  colour_video(dir / "mute.mp4", "white", "320x240", 30, 3, 0);
  Builder b(dir);
  fs::path out = dir / "out.mp4";
  media::render(b.recap({media::open_video((dir / "mute.mp4").string()).audio_normalize()}),
                out.string(), fast());
  StreamsInfo info = probe_streams(out);
  // Silence has to be a real audio stream, not a missing one, and normalizing must not lift it
  // towards the loudness target.
  EXPECT_TRUE(info.has_audio);
  EXPECT_NEAR(info.duration, 3, 0.05);
  EXPECT_LT(loudness(out, 0, 3), -60);
}

TEST(Render, ContainersByExtension) {
  TempDir dir;
  colour_video(dir / "a.mp4", "red", "320x240", 30, 2, 0.3);
  Builder b(dir);
  Clip recap = b.recap({media::open_video((dir / "a.mp4").string())});
  struct Case {
    const char* name;
    const char* video;
    const char* audio;
  };
  // The upper-case name checks that the extension is matched without regard to case.
  for (Case c : {Case{"out.mov", "h264", "aac"}, Case{"out.mkv", "h264", "aac"},
                 Case{"out.webm", "vp9", "opus"}, Case{"OUT.MP4", "h264", "aac"}}) {
    fs::path out = dir / c.name;
    media::render(recap, out.string(), fast());
    StreamsInfo info = probe_streams(out);
    EXPECT_EQ(info.video_codec, c.video) << c.name;
    EXPECT_EQ(info.audio_codec, c.audio) << c.name;
    EXPECT_NEAR(info.duration, 2, 0.1) << c.name;
    // Decodes the whole file and discards the result. ffmpeg can report damaged data and still
    // exit with 0, so its error output must be empty as well.
    RunResult play = run({"ffmpeg", "-v", "error", "-i", out.string(), "-f", "null", "-"});
    EXPECT_EQ(play.status, 0) << c.name << ": " << play.err;
    EXPECT_TRUE(play.err.empty()) << c.name << ": " << play.err;
  }
}

TEST(Render, Mp4HasItsIndexAtTheFront) {
  TempDir dir;
  colour_video(dir / "a.mp4", "red", "320x240", 30, 2, 0.3);
  Builder b(dir);
  fs::path out = dir / "out.mp4";
  media::render(b.recap({media::open_video((dir / "a.mp4").string())}), out.string(), fast());
  std::string head = read_file(out).substr(0, 4096);
  size_t moov = head.find("moov"), mdat = head.find("mdat");
  ASSERT_NE(moov, std::string::npos);
  // With the index ahead of the media data, a player can start before it has the whole file. The
  // media data may begin past the 4096 bytes read, which also proves the order.
  EXPECT_TRUE(mdat == std::string::npos || moov < mdat);
}

TEST(Render, UnknownExtensionIsRefusedNamingTheChoices) {
  EXPECT_FALSE(media::output_format_supported("recap.avi"));
  // The dot in the directory name must not be taken for the start of the extension, and mixed case
  // is accepted.
  EXPECT_TRUE(media::output_format_supported("dir.v1/recap.WebM"));
  try {
    media::check_output_format("out/recap.avi");
    FAIL() << "no error";
  } catch (const MediaError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("out/recap.avi"), std::string::npos) << m;
    for (const char* ext : {".mp4", ".mov", ".mkv", ".webm"})
      EXPECT_NE(m.find(ext), std::string::npos) << m;
  }
  EXPECT_THROW(media::check_output_format("recap"), MediaError);
}

// Failures leave an existing output as it was and no temporary file behind.
class FailedRender : public testing::Test {
 protected:
  // Runs before each test, so each gets its own source and an old output whose text no render
  // could produce.
  void SetUp() override {
    colour_video(dir_ / "source.mp4", "red", "320x240", 30, 3, 0.3);
    write_file(out(), "precious");
  }
  fs::path out() const { return dir_ / "recap.mp4"; }
  // Looks for names containing ".recap" with the leading dot; the output itself, "recap.mp4", does
  // not match.
  void expect_untouched() const {
    EXPECT_EQ(read_file(out()), "precious");
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      EXPECT_EQ(entry.path().filename().string().find(".recap"), std::string::npos)
          << "left behind: " << entry.path();
  }
  TempDir dir_;
};

TEST_F(FailedRender, SourceGoneWhileRendering) {
  Builder b(dir_);
  Clip recap = b.recap({media::open_video((dir_ / "source.mp4").string())});
  // Removed only after the clip was opened, so the failure comes from the render and not from
  // opening.
  fs::remove(dir_ / "source.mp4");
  try {
    media::render(recap, out().string(), fast());
    FAIL() << "no error";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find("source.mp4"), std::string::npos) << e.what();
  }
  expect_untouched();
}

TEST_F(FailedRender, Cancelled) {
  Builder b(dir_);
  Clip recap = b.recap({media::open_video((dir_ / "source.mp4").string())});
  std::atomic<bool> stop{false};
  media::RenderSettings s = fast();
  s.cancel = &stop;
  int calls = 0;
  EXPECT_THROW(media::render(recap, out().string(), s,
                             [&](const media::RenderProgress&) {
                               // Raised from within the first progress report, so the render is
                               // already under way when it is told to stop.
                               if (++calls == 1) stop = true;
                             }),
               InterruptedError);
  expect_untouched();
}

TEST_F(FailedRender, OutputThatIsAnInputIsRefused) {
  Builder b(dir_);
  Clip recap = b.recap({media::open_video((dir_ / "source.mp4").string())});
  std::string before = read_file(dir_ / "source.mp4");
  try {
    // The extra "." spells the path differently from the one the clip was opened with, so
    // comparing the strings alone would not find the match.
    media::render(recap, (dir_ / "." / "source.mp4").string(), fast());
    FAIL() << "no error";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find("one of the inputs"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(dir_ / "source.mp4"), before);
  expect_untouched();
}

TEST(Render, ProgressRunsToTheEnd) {
  TempDir dir;
  colour_video(dir / "a.mp4", "red", "320x240", 30, 2, 0.3);
  Builder b(dir);
  std::vector<media::RenderProgress> seen;
  media::render(b.recap({media::open_video((dir / "a.mp4").string())}), (dir / "o.mp4").string(),
                fast(), [&](const media::RenderProgress& p) { seen.push_back(p); });
  // Fatal on purpose: calling back() on an empty vector is undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back().done_seconds, seen.back().total_seconds);
  EXPECT_NEAR(seen.back().total_seconds, 2, 1e-9);
  // Reports may repeat a position but must not go back.
  for (size_t i = 1; i < seen.size(); ++i)
    EXPECT_GE(seen[i].done_seconds, seen[i - 1].done_seconds);
}

}  // namespace
}  // namespace recap::test

// What layers look like in the written file: frame-accurate cuts, subtitles, an overlay
// picture with transparency that outlasts its clip, a sound-only source, and a write error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/error.hpp"
#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

// Limited-range grey level as full-range RGB.
int rgb_of_luma(int y) { return static_cast<int>(std::lround((y - 16) * 255.0 / 219)); }

// Each frame's grey level is 16 + 3 x its number; one key frame every 50 frames and
// B-frames between, so a cut inside a group of pictures needs a seek to the key frame and
// decoding forward (where the renderer skips the unshown B-frames before the cut).
TEST(Layers, CutsAreFrameAccurate) {
  TempDir dir;
  sh("ffmpeg -v error -y -f lavfi -i color=black:s=320x240:r=25:d=3.2 -vf "
     "\"geq=lum='16+3*N':cb=128:cr=128\" -c:v libx264 -preset veryfast -bf 3 -g 50 -pix_fmt "
     "yuv420p " +
     shell_quote((dir / "ramp.mp4").string()));
  Builder b(dir);
  Clip cut = media::open_video((dir / "ramp.mp4").string()).subclip(1.6, 2.6);  // frames 40..64
  fs::path out = dir / "out.mp4";
  media::render(media::composite({b.framed(cut)}), out.string(), fast());
  EXPECT_NEAR(probe_streams(out).duration, 1.0, 0.05);
  for (auto [t, n] :
       {std::pair{0.0, 40}, std::pair{0.2, 45}, std::pair{0.52, 53}, std::pair{0.96, 64}}) {
    Rgb p = frame_at(out, t).mean(700, 300, 1200, 800);
    EXPECT_NEAR(p.g, rgb_of_luma(16 + 3 * n), 1.6) << "at " << t << " s, want source frame " << n;
  }
}

TEST(Layers, SubtitlesShowOnlyDuringTheirEntries) {
  TempDir dir;
  colour_video(dir / "grey.mp4", "gray", "640x360", 25, 4, 0.2);
  Builder b(dir);
  media::TextStyle style;
  style.font_file = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
  style.font_size = 120;
  style.fill = {255, 255, 0, 255};
  style.outline = {0, 0, 0, 255};
  style.outline_width = 4;
  style.margin = {20, 20};
  Clip video = b.timeline({b.framed(media::open_video((dir / "grey.mp4").string()))});
  Clip track = media::text_track({{0, 1, "HELLO"}, {2, 3, "WORLD"}}, style, {1920, 1080})
                   .positioned({media::HPos::center, media::VPos::bottom});
  fs::path out = dir / "out.mp4";
  media::render(media::composite({video, track}), out.string(), fast());
  auto yellow_pixels = [&](double t) {
    return frame_at(out, t).count_near(0, 700, 1920, 1080, yellow, 60);
  };
  EXPECT_GT(yellow_pixels(0.5), 2000);
  EXPECT_EQ(yellow_pixels(1.5), 0);
  EXPECT_GT(yellow_pixels(2.5), 2000);
  EXPECT_EQ(yellow_pixels(3.5), 0);
  // Nothing above the bottom part of the frame.
  EXPECT_EQ(frame_at(out, 0.5).count_near(0, 0, 1920, 600, yellow, 60), 0);
}

// The overlay is red on its left half and transparent on its right, and lasts 3 s over a
// 2 s clip: the clip shows through the transparent half, and once the clip has ended the
// frame is black but for the overlay (the composition lasts until its last layer ends).
TEST(Layers, OverlayWithTransparencyOutlastingItsClip) {
  TempDir dir;
  colour_video(dir / "blue.mp4", "blue", "1920x1080", 25, 2, 0.2);
  sh("ffmpeg -v error -y -f lavfi -i color=red@1.0:s=200x400,format=rgba -vf "
     "\"geq=r='255':g='0':b='0':a='if(lt(X,100),255,0)'\" -frames:v 1 " +
     shell_quote((dir / "intro.png").string()));
  Builder b(dir);
  Clip overlay =
      media::image_clip((dir / "intro.png").string(), 3).resized_to_height(1080).positioned(center);
  ASSERT_EQ(overlay.size(), (Size{540, 1080}));
  Clip framed = b.framed(media::open_video((dir / "blue.mp4").string()), {overlay});
  ASSERT_DOUBLE_EQ(framed.duration(), 3);
  fs::path out = dir / "out.mp4";
  media::render(media::composite({framed}), out.string(), fast());
  EXPECT_NEAR(probe_streams(out).duration, 3, 0.05);

  Frame during = frame_at(out, 1.0);
  EXPECT_TRUE(near(during.mean(700, 100, 940, 980), red)) << show(during.mean(700, 100, 940, 980));
  EXPECT_TRUE(near(during.mean(980, 100, 1220, 980), blue))
      << show(during.mean(980, 100, 1220, 980));
  EXPECT_TRUE(near(during.mean(0, 0, 600, 1080), blue));

  Frame after = frame_at(out, 2.5);
  EXPECT_TRUE(near(after.mean(700, 100, 940, 980), red)) << show(after.mean(700, 100, 940, 980));
  EXPECT_TRUE(near(after.mean(980, 100, 1220, 980), black, 8));
  EXPECT_TRUE(near(after.mean(0, 0, 600, 1080), black, 8));
}

// Sound that runs on after the last picture: the last picture is held to the end.
TEST(Layers, LastPictureHeldWhileTheSoundRunsOn) {
  TempDir dir;
  sh("ffmpeg -v error -y -f lavfi -i color=blue:s=320x240:r=25:d=2 -f lavfi -i "
     "sine=r=48000:d=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " +
     shell_quote((dir / "short picture.mp4").string()));
  Builder b(dir);
  Clip src = media::open_video((dir / "short picture.mp4").string());
  ASSERT_NEAR(src.duration(), 3, 0.05);
  fs::path out = dir / "out.mp4";
  media::render(media::composite({b.framed(src)}), out.string(), fast());
  EXPECT_NEAR(probe_streams(out).duration, src.duration(), 0.05);
  Rgb held = frame_at(out, 2.7).mean(400, 100, 1500, 980);
  EXPECT_TRUE(near(held, blue)) << show(held);
}

// Irregular frame times: the output is at a steady rate and as long as the cut.
TEST(Layers, VariableFrameRateSource) {
  TempDir dir;
  sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=30:d=3 -vf "
     "\"settb=1/1000,setpts='PTS+0.012*sin(N)/TB'\" -fps_mode vfr -enc_time_base 1:1000 "
     "-c:v libx264 -preset ultrafast " +
     shell_quote((dir / "vfr.mkv").string()));
  Builder b(dir);
  fs::path out = dir / "out.mp4";
  media::render(b.recap({media::open_video((dir / "vfr.mkv").string()).subclip(0.5, 2.5)}),
                out.string(), fast());
  StreamsInfo info = probe_streams(out);
  EXPECT_NEAR(info.frame_rate, 30, 0.01);
  EXPECT_NEAR(info.duration, 2, 0.05);
  RunResult frames =
      run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
           "stream=nb_read_frames", "-of", "csv=p=0", out.string()});
  EXPECT_EQ(std::stoi(frames.out), 60);
}

TEST(Layers, SoundOnlySourceIsBlackWithItsSound) {
  TempDir dir;
  sh("ffmpeg -v error -y -f lavfi -i sine=f=500:r=44100:d=3 -c:a aac " +
     shell_quote((dir / "song.m4a").string()));
  Builder b(dir);
  fs::path out = dir / "out.mp4";
  media::render(b.recap({media::open_video((dir / "song.m4a").string()).audio_normalize()}),
                out.string(), fast());
  StreamsInfo info = probe_streams(out);
  EXPECT_EQ(info.width, 1920);
  EXPECT_NEAR(info.frame_rate, 30, 0.01);
  EXPECT_NEAR(info.duration, 3, 0.05);
  EXPECT_TRUE(near(frame_at(out, 1.5).mean(0, 0, 1920, 1080), black, 8));
  EXPECT_NEAR(loudness(out, 1.0, 2.0), -14, 1.0);
}

// A file size limit stands in for a full disk: the write fails, the error names the output,
// the temporary file is removed and the existing output stays. Run in a child process so the
// limit does not reach the rest of the tests.
TEST(Layers, WriteErrorNamesTheFileAndLeavesNothing) {
  TempDir dir;
  colour_video(dir / "noise.mp4", "red", "320x240", 25, 3, 0.3);
  Builder b(dir);
  Clip recap = b.recap({media::open_video((dir / "noise.mp4").string())});
  fs::path out = dir / "recap.mp4";
  write_file(out, "old");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      media::render(recap, out.string(), fast());
      _exit(10);
    } catch (const MediaError& e) {
      _exit(std::string(e.what()).find(out.string()) == std::string::npos ? 11 : 0);
    } catch (...) {
      _exit(12);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no error, 11: error without the name, 12: other";
  EXPECT_EQ(read_file(out), "old");
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".recap"), std::string::npos)
        << "left behind: " << entry.path();
}

}  // namespace
}  // namespace recap::test

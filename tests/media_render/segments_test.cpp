// A recap drawn and encoded in parts side by side: with every picture encoded exactly, the
// parts joined decode to the very frames and sound of the same recap rendered in one part,
// across crossfades and a caption, in MP4 and WebM; how the timeline is cut and into how
// many parts; and what a stopped run leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "platform/error.hpp"
#include "platform/media/render/segments.hpp"
#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

// Moving pictures (every frame differs) with a tone.
void moving_video(const fs::path& path, int fps, double seconds, int hz) {
  const std::string d = std::to_string(seconds);
  sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=" + std::to_string(fps) + ":d=" + d +
     " -f lavfi -i sine=f=" + std::to_string(hz) + ":r=48000:d=" + d +
     " -c:a aac -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p " +
     shell_quote(path.string()));
}

// The hash of each decoded frame of the file's first stream of `kind` ("v" or "a").
std::vector<std::string> frame_hashes(const fs::path& file, const std::string& kind) {
  RunResult r = run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:" + kind + ":0", "-f",
                     "framemd5", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << file;
  std::vector<std::string> hashes;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

// The decoded sound as one hash.
std::string sound_hash(const fs::path& file) {
  RunResult r =
      run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "md5", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Four clips of 2.5 s, each crossfading into the next for 1 s (7 s in all: every frame lies
// within half a second of a fade), under a caption from 1 s to 6 s; two clips cut from
// the middle of the same 30 fps file, one from a 25 fps file.
class Parts : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    moving_video(*dir_ / "a.mp4", 30, 8, 440);
    moving_video(*dir_ / "b.mp4", 25, 4, 660);
    Builder b(*dir_);
    const std::string a = (*dir_ / "a.mp4").string();
    Clip video =
        b.timeline({b.framed(media::open_video(a).subclip(0.4, 2.9)),
                    b.framed(media::open_video((*dir_ / "b.mp4").string()).subclip(1, 3.5)),
                    b.framed(media::open_video(a).subclip(3.1, 5.6)),
                    b.framed(media::open_video(a).subclip(5.0, 7.5))});
    media::TextStyle style;
    style.font_file = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
    style.font_size = 200;
    style.fill = {255, 255, 0, 255};
    Clip track = media::text_track({{1, 6, "ACROSS"}}, style, {1920, 1080})
                     .positioned({media::HPos::left, media::VPos::bottom});
    recap_ = new Clip(media::composite({video, track}));
  }
  static void TearDownTestSuite() {
    delete recap_;
    delete dir_;
  }
  // `held`: the bytes of packets a later part holds in memory, the rest set aside on disk.
  static media::RenderSettings exact(int parts, std::size_t held = std::size_t{16} << 20) {
    media::RenderSettings s = fast();
    s.canvas_height = 144;
    s.lossless = true;
    s.segments = parts;
    s.part_held_bytes = held;
    return s;
  }
  static fs::path render(const std::string& name, int parts, std::size_t held) {
    fs::path out = *dir_ / name;
    media::render(*recap_, out.string(), exact(parts, held));
    return out;
  }
  static TempDir* dir_;
  static Clip* recap_;
};
TempDir* Parts::dir_ = nullptr;
Clip* Parts::recap_ = nullptr;

TEST_F(Parts, JoinedPartsDecodeToTheFramesOfOnePart) {
  const struct {
    const char* ext;
    std::vector<int> parts;
    std::size_t held;  // 0: every packet of a later part set aside on disk
  } cases[] = {{".mp4", {2, 3}, 16 << 20}, {".webm", {3}, 16 << 20}, {".mkv", {3}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " holding " + std::to_string(c.held));
    const fs::path one = render(std::string("one") + c.ext, 1, c.held);
    const std::vector<std::string> frames = frame_hashes(one, "v");
    ASSERT_EQ(frames.size(), 7u * 30);
    const std::string sound = sound_hash(one);
    for (int parts : c.parts) {
      SCOPED_TRACE(parts);
      const fs::path out = render(std::to_string(parts) + c.ext, parts, c.held);
      const std::vector<std::string> joined = frame_hashes(out, "v");
      ASSERT_EQ(joined.size(), frames.size());
      for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(joined[i], frames[i]) << "frame " << i;
      EXPECT_EQ(sound_hash(out), sound);
      EXPECT_NEAR(probe_streams(out).duration, probe_streams(one).duration, 1e-3);
    }
  }
}

TEST_F(Parts, EncodedPartsDecodeWithoutErrorsWithTheirFramesInOrderAndOneProgress) {
  media::RenderSettings s = exact(3);
  s.lossless = false;
  s.preset = "veryfast";
  const fs::path out = *dir_ / "lossy.mp4";
  std::vector<media::RenderProgress> seen;
  media::render(*recap_, out.string(), s,
                [&](const media::RenderProgress& p) { seen.push_back(p); });
  // One progress over all parts, to the end.
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back().done_seconds, 7);
  EXPECT_DOUBLE_EQ(seen.back().total_seconds, 7);
  for (size_t i = 1; i < seen.size(); ++i)
    EXPECT_GE(seen[i].done_seconds, seen[i - 1].done_seconds);
  RunResult r = run({"ffmpeg", "-v", "error", "-i", out.string(), "-f", "null", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Key frames where each part starts, time stamps one frame apart throughout.
  RunResult p = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "packet=pts,flags", "-of", "csv=p=0", out.string()});
  std::vector<long> pts;
  std::istringstream lines(p.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) pts.push_back(std::stol(line.substr(0, line.find(','))));
  std::sort(pts.begin(), pts.end());
  ASSERT_EQ(pts.size(), 7u * 30);
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_EQ(pts[i] - pts[i - 1], pts[1] - pts[0]);
}

TEST_F(Parts, CutsEquallyAndAwayFromFadesWhereThereIsRoom) {
  const media::Plan plan = media::make_plan(*recap_, 60, 144);
  ASSERT_EQ(plan.frame_count, 7 * 30);
  for (int count : {1, 2, 3, 7}) {
    const std::vector<media::Span> parts = media::cut_segments(plan, count);
    ASSERT_EQ(parts.size(), static_cast<size_t>(count));
    EXPECT_EQ(parts.front().first, 0);
    EXPECT_EQ(parts.back().last, plan.frame_count);
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_GT(parts[i].size(), 0);
      if (i > 0) {
        EXPECT_EQ(parts[i].first, parts[i - 1].last);
      }
      // Here every frame is near a fade: each cut stays where equal parts put it.
      EXPECT_EQ(parts[i].first, plan.frame_count * static_cast<std::int64_t>(i) / count);
    }
  }
  // Three 15 s clips crossfading for a second: cuts leave the crossfades alone.
  Builder b(*dir_);
  colour_video(*dir_ / "long.mp4", "red", "320x240", 30, 16, 0.3);
  const Clip long_clip = media::open_video((*dir_ / "long.mp4").string()).subclip(0, 15);
  const Clip three = b.recap({long_clip, long_clip, long_clip});
  const media::Plan p3 = media::make_plan(three, 60, 144);
  ASSERT_EQ(p3.frame_count, 43 * 30);
  const std::vector<media::Span> cut = media::cut_segments(p3, 3);
  ASSERT_EQ(cut.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    const std::int64_t f = cut[i].first;
    EXPECT_NEAR(f, p3.frame_count * static_cast<std::int64_t>(i) / 3, 4 * 30);
    // The crossfades are over [14 s, 15 s) and [28 s, 29 s).
    for (std::int64_t fade : {14 * 30, 28 * 30})
      EXPECT_TRUE(f <= fade - 15 || f >= fade + 30 + 15) << "cut at frame " << f;
  }
}

TEST_F(Parts, HowManyFromTheMachine) {
  Builder b(*dir_);
  colour_video(*dir_ / "c.mp4", "red", "320x240", 30, 41, 0.3);
  const Clip c = media::open_video((*dir_ / "c.mp4").string()).subclip(0, 40);
  const media::Plan full = media::make_plan(b.recap({c, c, c}), 60);  // 118 s at 1080p
  const media::Plan brief = media::make_plan(*recap_, 60);            // 7 s
  const media::Plan small = media::make_plan(b.recap({c, c, c}), 60, 360);
  constexpr std::uint64_t gb = 1ull << 30;
  struct Case {
    const media::Plan* plan;
    media::Machine machine;
    int parts;
  } cases[] = {
      {&full, {2, 8 * gb}, 1},    {&full, {1, 8 * gb}, 1},   {&full, {8, 16 * gb}, 1},
      {&full, {10, 16 * gb}, 1},  {&full, {11, 24 * gb}, 2}, {&full, {15, 24 * gb}, 3},
      {&full, {32, 64 * gb}, 7},  {&full, {15, 4 * gb}, 1},  {&full, {32, 4 * gb}, 1},
      {&brief, {15, 24 * gb}, 1}, {&small, {2, 8 * gb}, 1},  {&small, {15, 24 * gb}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::segments_for(*c.plan, c.machine), c.parts)
        << c.machine.cores << " cores, " << c.machine.memory / gb << " GB, " << c.plan->frame.height
        << "p";
}

TEST_F(Parts, StoppedRunLeavesTheOldFileAndNothingElse) {
  const fs::path dir = *dir_ / "stopped";
  fs::create_directories(dir);
  write_file(dir / "recap.mp4", "precious");
  std::atomic<bool> stop{false};
  // Later parts set aside what they encode in files beside the output.
  media::RenderSettings s = exact(3, 0);
  s.cancel = &stop;
  int calls = 0;
  EXPECT_THROW(media::render(*recap_, (dir / "recap.mp4").string(), s,
                             [&](const media::RenderProgress&) {
                               if (++calls == 2) stop = true;
                             }),
               InterruptedError);
  EXPECT_EQ(read_file(dir / "recap.mp4"), "precious");
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "recap.mp4") << "left behind: " << entry.path();
}

TEST_F(Parts, PartThatFailsStopsTheRunWithItsError) {
  const fs::path dir = *dir_ / "failed";
  fs::create_directories(dir);
  fs::copy_file(*dir_ / "a.mp4", dir / "gone.mp4");
  Builder b(*dir_);
  const Clip gone = media::open_video((dir / "gone.mp4").string());
  const Clip recap = b.recap({gone.subclip(0, 4), gone.subclip(2, 6), gone.subclip(4, 8)});
  fs::remove(dir / "gone.mp4");
  write_file(dir / "recap.mp4", "precious");
  try {
    media::render(recap, (dir / "recap.mp4").string(), exact(3));
    FAIL() << "no error";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find("gone.mp4"), std::string::npos) << e.what();
  }
  EXPECT_EQ(read_file(dir / "recap.mp4"), "precious");
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_TRUE(entry.path().filename() == "recap.mp4" || entry.path().extension() == ".jpg")
        << "left behind: " << entry.path();
}

}  // namespace
}  // namespace recap::test

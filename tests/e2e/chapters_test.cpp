// The recap's chapters as players read them (Matroska natively; MP4 as a chapter list in
// the index, with still one picture and one sound stream), the chapter list of
// recap-timeline, and the sound across a crossfade of two unrelated songs.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <memory>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

// Three clips of 3 s with uncorrelated pink noise: the recap lasts 7 s, the clips start at
// 0, 2 and 4 s and overlap over 2-3 s and 4-5 s.
class ChapteredRecap : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failure here would only skip the tests; each test fails on it instead.
    try {
      make();
    } catch (const std::exception& e) {
      setup_error_ = e.what();
    }
  }
  static void make() {
    project_ = new Project();
    const Project& p = *project_;
    p.basics();
    std::filesystem::create_directories(p / "Videos");
    for (int seed : {1, 2, 3})
      sh("ffmpeg -v error -y -f lavfi -i color=c=gray:s=160x120:r=25:d=3 -f lavfi -i "
         "anoisesrc=c=pink:r=48000:a=0.2:d=3:seed=" +
         std::to_string(seed) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " +
         shell_quote((p / "Videos" / ("noise " + std::to_string(seed) + ".mp4")).string()));
    // A caption in Hebrew, one starting on column E (Devanagari), and none (the file name).
    p.workbook(R"([["FILENAME", "START", "END"],
                   ["noise 1.mp4", 0, 3, "שלום עולם", "second line"],
                   ["noise 2.mp4", 0, 3, None, "नमस्ते"],
                   ["noise 3.mp4", 0, 3]])");
    for (const char* out : {"recap.mkv", "recap.mp4"}) {
      p.options(std::string("clip_selection_method: manual\noutput_file: ") + out + "\n");
      runs_.push_back(p.run());
    }
  }
  void SetUp() override { ASSERT_EQ(setup_error_, ""); }
  static void TearDownTestSuite() {
    runs_.clear();
    delete project_;
  }
  static Project* project_;
  static std::vector<RunResult> runs_;
  static std::string setup_error_;
};
Project* ChapteredRecap::project_ = nullptr;
std::vector<RunResult> ChapteredRecap::runs_;
std::string ChapteredRecap::setup_error_;

nlohmann::json probe(const std::filesystem::path& video) {
  RunResult r = run({"ffprobe", "-v", "error", "-show_streams", "-of", "json", video.string()});
  if (r.status != 0) throw std::runtime_error("ffprobe failed: " + r.err);
  return nlohmann::json::parse(r.out);
}

void expect_the_clips_chapters(const std::filesystem::path& video) {
  const auto chapters = read_chapters(video);
  ASSERT_EQ(chapters.size(), 3u) << video;
  const ChapterInfo want[] = {{0, 2, "שלום עולם"}, {2, 4, "नमस्ते"}, {4, 7, "noise 3"}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(chapters[k].start, want[k].start, 0.002) << video << " chapter " << k;
    EXPECT_NEAR(chapters[k].end, want[k].end, 0.05) << video << " chapter " << k;
    EXPECT_EQ(chapters[k].title, want[k].title) << video << " chapter " << k;
  }
}

TEST_F(ChapteredRecap, MatroskaHasAChapterPerClip) {
  ASSERT_EQ(runs_.at(0).status, 0) << runs_[0].err;
  expect_the_clips_chapters(*project_ / "recap.mkv");
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> top_boxes(const std::filesystem::path& file) {
  const std::string data = read_file(file);
  std::vector<std::string> types;
  for (size_t at = 0; at + 8 <= data.size();) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(data[at + i]);
    if (size == 1)
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<unsigned char>(data[at + i]);
    types.push_back(data.substr(at + 4, 4));
    if (size < 8) break;
    at += size;
  }
  return types;
}

TEST_F(ChapteredRecap, Mp4KeepsOnePictureAndOneSoundStreamWithItsChapters) {
  ASSERT_EQ(runs_.at(1).status, 0) << runs_[1].err;
  const auto file = *project_ / "recap.mp4";
  std::vector<std::string> kinds;
  const nlohmann::json probed = probe(file);
  for (const auto& s : probed["streams"]) kinds.push_back(s.value("codec_type", ""));
  EXPECT_EQ(kinds, (std::vector<std::string>{"video", "audio"}));
  expect_the_clips_chapters(file);
  // Still playable from the start over a network: the index before the media data.
  const auto boxes = top_boxes(file);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_NE(moov, boxes.end());
  ASSERT_NE(mdat, boxes.end());
  EXPECT_LT(moov, mdat);
  // Every chunk is where the moved index says: the whole file decodes cleanly.
  RunResult decoded = run({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.err, "");
  EXPECT_NEAR(probe_streams(file).duration, 7, 0.1);
}

TEST_F(ChapteredRecap, TimelineToolListsTheChaptersForADescription) {
  RunResult r = run({(bin_dir() / "recap-timeline").string(), "--chapters"}, project_->dir(),
                    std::nullopt, 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "0:00 שלום עולם\n0:02 नमस्ते\n0:04 noise 3\n"
            "Video sites will not show these as chapters: they want three or more, each at least "
            "10 seconds long, and \"שלום עולם\" lasts 2 seconds.\n");
  EXPECT_FALSE(std::filesystem::exists(project_->dir() / "recap-timeline.png"));
}

// The recap's sound as 48 kHz stereo samples, interleaved.
std::vector<float> sound_of(const std::filesystem::path& video) {
  RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-vn", "-f", "f32le", "-ac",
                     "2", "-ar", "48000", "-"});
  if (r.status != 0) throw std::runtime_error("cannot decode the sound: " + r.err);
  std::vector<float> samples(r.out.size() / sizeof(float));
  std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
  return samples;
}

// Momentary loudness (the 400 ms ending at `end` seconds), LUFS.
double momentary(const std::vector<float>& sound, double end) {
  struct Deleter {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
  };
  std::unique_ptr<ebur128_state, Deleter> meter(ebur128_init(2, 48000, EBUR128_MODE_M));
  const auto last = static_cast<size_t>(std::lround(end * 48000));
  const size_t first = last - 19200;
  if (2 * last > sound.size()) throw std::runtime_error("the sound ends early");
  ebur128_add_frames_float(meter.get(), sound.data() + 2 * first, last - first);
  double lufs = 0;
  ebur128_loudness_momentary(meter.get(), &lufs);
  return lufs;
}

TEST_F(ChapteredRecap, TheCrossfadeOfTwoUnrelatedSongsHasNoHoleInTheMiddle) {
  ASSERT_EQ(runs_.at(0).status, 0) << runs_[0].err;
  const std::vector<float> sound = sound_of(*project_ / "recap.mkv");
  // Clip 1 alone over 1-2 s, both over 2-3 s, clip 2 alone over 3-4 s (and on to clip 3).
  for (double overlap : {2.5, 4.5}) {
    const double before = momentary(sound, overlap - 1 + 0.2);
    const double during = momentary(sound, overlap + 0.2);
    const double after = momentary(sound, overlap + 1 + 0.2);
    EXPECT_NEAR(during, before, 1.5) << "the overlap around " << overlap << " s";
    EXPECT_NEAR(during, after, 1.5) << "the overlap around " << overlap << " s";
    EXPECT_NEAR(before, -14, 1.5);
  }
}

}  // namespace
}  // namespace recap::test

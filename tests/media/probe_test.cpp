// probe() on small files made with the ffmpeg tool: sizes, rotation, rates, sound, pictures,
// and the files it must refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.hpp"
#include "platform/media/probe.hpp"
#include "tests/support/support.hpp"

namespace recap::test {
namespace {

namespace fs = std::filesystem;
using media::Size;
using media::SourceInfo;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

class Probe : public testing::Test {
 protected:
  std::string make(const std::string& name, const std::string& args) {
    fs::path p = dir_ / name;
    sh("ffmpeg -v error -y " + args + " " + q(p));
    return p.string();
  }
  TempDir dir_;
};

TEST_F(Probe, VideoWithSound) {
  std::string p = make("a b:c.mp4",
                       "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i "
                       "sine=r=44100:d=2 -ac 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                       "-c:a aac");
  SourceInfo info = media::probe(p);
  EXPECT_EQ(info.path, p);
  EXPECT_TRUE(info.has_video);
  EXPECT_TRUE(info.has_audio);
  EXPECT_EQ(info.coded_size, (Size{320, 240}));
  EXPECT_EQ(info.display_size, (Size{320, 240}));
  EXPECT_EQ(info.rotation_quarters, 0);
  EXPECT_NEAR(info.frame_rate, 25, 1e-6);
  EXPECT_FALSE(info.is_still);
  EXPECT_NEAR(info.duration, 2, 0.1);
  EXPECT_EQ(info.sample_rate, 44100);
  EXPECT_EQ(info.channels, 1);
}

TEST_F(Probe, RelativeNameWithAColonIsNotAProtocol) {
  make("x:y.mp4", "-f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v libx264 -preset ultrafast");
  fs::path here = fs::current_path();
  fs::current_path(dir_.path());
  SourceInfo info;
  EXPECT_NO_THROW(info = media::probe("x:y.mp4"));
  fs::current_path(here);
  EXPECT_EQ(info.coded_size, (Size{64, 48}));
}

// A phone's upright clip stores a landscape picture and a matrix that turns it clockwise;
// with ffmpeg 5.1, rotate=270 on a stream copy writes that matrix, rotate=90 the opposite.
TEST_F(Probe, RotationFromTheDisplayMatrix) {
  std::string coded = make("coded.mp4",
                           "-f lavfi -i testsrc2=s=320x180:r=30:d=1 -c:v libx264 -preset "
                           "ultrafast -pix_fmt yuv420p");
  struct Case {
    const char* rotate;
    int quarters;
    Size display;
  };
  for (Case c : {Case{"270", 1, {180, 320}}, Case{"90", 3, {180, 320}}, Case{"180", 2, {320, 180}},
                 Case{"0", 0, {320, 180}}}) {
    std::string p = make(std::string("rot") + c.rotate + ".mp4",
                         "-i " + shell_quote(coded) + " -c copy -metadata:s:v rotate=" + c.rotate);
    SourceInfo info = media::probe(p);
    EXPECT_EQ(info.rotation_quarters, c.quarters) << "rotate=" << c.rotate;
    EXPECT_EQ(info.coded_size, (Size{320, 180})) << "rotate=" << c.rotate;
    EXPECT_EQ(info.display_size, c.display) << "rotate=" << c.rotate;
  }
}

TEST_F(Probe, VariableFrameRate) {
  // Frames at irregular times: an average rate, not a broken one.
  std::string p = make("vfr.mkv",
                       "-f lavfi -i testsrc2=s=160x120:r=30:d=3 -vf "
                       "\"settb=1/1000,setpts='PTS+0.012*sin(N)/TB'\" -fps_mode vfr "
                       "-enc_time_base 1:1000 -c:v libx264 -preset ultrafast");
  SourceInfo info = media::probe(p);
  EXPECT_TRUE(info.has_video);
  EXPECT_GT(info.frame_rate, 20);
  EXPECT_LT(info.frame_rate, 40);
  EXPECT_NEAR(info.duration, 3, 0.2);
}

TEST_F(Probe, NoSoundStream) {
  std::string p =
      make("mute.mp4", "-f lavfi -i testsrc2=s=160x120:r=24:d=1 -c:v libx264 -preset ultrafast");
  SourceInfo info = media::probe(p);
  EXPECT_TRUE(info.has_video);
  EXPECT_FALSE(info.has_audio);
  EXPECT_EQ(info.sample_rate, 0);
  EXPECT_NEAR(info.frame_rate, 24, 1e-6);
}

TEST_F(Probe, SoundOnlyIsShownOnTheCommonCanvas) {
  std::string p = make("song.m4a", "-f lavfi -i sine=r=48000:d=2 -ac 2 -c:a aac");
  SourceInfo info = media::probe(p);
  EXPECT_FALSE(info.has_video);
  EXPECT_TRUE(info.has_audio);
  EXPECT_EQ(info.display_size, (Size{1920, 1080}));
  EXPECT_EQ(info.channels, 2);
  EXPECT_NEAR(info.duration, 2, 0.1);
}

TEST_F(Probe, StillPictures) {
  for (const char* name : {"p.png", "p.jpg"}) {
    std::string p = make(name, "-f lavfi -i color=red:s=200x100 -frames:v 1");
    SourceInfo info = media::probe(p);
    EXPECT_TRUE(info.is_still) << name;
    EXPECT_TRUE(info.has_video) << name;
    EXPECT_FALSE(info.has_audio) << name;
    EXPECT_EQ(info.display_size, (Size{200, 100})) << name;
  }
}

// Recorders and stream captures write through a pipe: the container never gets to state its
// length, which is found from the last packet of the picture or the sound.
TEST_F(Probe, LengthOfFilesThatDoNotStateIt) {
  const std::string picture = "-f lavfi -i testsrc2=s=160x120:r=25:d=3 ";
  const std::string sound = "-f lavfi -i sine=r=48000:d=3 ";
  struct Case {
    const char* name;
    std::string args;  // ending in "-" (and a redirection) for a pipe
  };
  for (const Case& c : {
           Case{"picture.mkv", picture + "-c:v libx264 -preset ultrafast -f matroska - >"},
           Case{"sound.mka", sound + "-c:a aac -f matroska - >"},
           Case{"both.mkv", picture + sound +
                                "-c:v libx264 -preset ultrafast -c:a aac "
                                "-f matroska - >"},
           Case{"both.webm", picture + sound +
                                 "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 "
                                 "-c:a libopus -f webm - >"},
           Case{"raw.h264", picture + "-c:v libx264 -preset ultrafast -f h264"},
       }) {
    std::string p = make(c.name, c.args);
    SourceInfo info;
    ASSERT_NO_THROW(info = media::probe(p)) << c.name;
    EXPECT_NEAR(info.duration, 3, 0.05) << c.name;
  }
}

// A recording whose streams begin apart: the time of each one's first frame.
TEST_F(Probe, WhereThePictureAndTheSoundBegin) {
  const std::string picture = "-f lavfi -i testsrc2=s=160x120:r=25:d=2 ";
  const std::string sound = "-f lavfi -i sine=r=48000:d=3 ";
  const std::string encode = " -c:v libx264 -preset ultrafast -c:a aac ";
  struct Case {
    const char* name;
    std::string args;
    double picture_start, sound_start;
  };
  for (const Case& c : {
           Case{"together.mp4", picture + sound + encode, 0, 0},
           Case{"late picture.ts", sound + "-itsoffset 1 " + picture + "-map 1:v -map 0:a" + encode,
                1, 0},
           Case{"late sound.mkv", picture + "-itsoffset 1 " + sound + encode, 0, 1},
       }) {
    SourceInfo info = media::probe(make(c.name, c.args));
    EXPECT_NEAR(info.picture_start, c.picture_start, 0.05) << c.name;
    EXPECT_NEAR(info.sound_start, c.sound_start, 0.05) << c.name;
  }
}

// Each refusal names the file.
TEST_F(Probe, Refusals) {
  std::string text = (dir_ / "notes.mp4").string();
  write_file(text, "this is not a video, only some words in a file that ends in .mp4\n");
  std::string empty = (dir_ / "empty.mp4").string();
  write_file(empty, "");
  // The index of this MP4 is at its end, so half of it has none.
  std::string whole =
      make("whole.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -preset ultrafast");
  std::string cut = (dir_ / "truncated.mp4").string();
  std::string bytes = read_file(whole);
  write_file(cut, bytes.substr(0, bytes.size() / 2));
  // Headers that read (index at the front), data that does not decode.
  std::string front = make("front.mp4",
                           "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -preset "
                           "ultrafast -movflags +faststart");
  std::string garbled = (dir_ / "garbled.mp4").string();
  std::string g = read_file(front);
  size_t mdat = g.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  for (size_t i = mdat + 8; i < g.size(); ++i) g[i] = static_cast<char>(i * 7);
  write_file(garbled, g);

  for (const std::string& p :
       {(dir_ / "missing.mp4").string(), text, empty, cut, garbled, dir_.path().string()}) {
    try {
      media::probe(p);
      ADD_FAILURE() << p << ": no error";
    } catch (const MediaError& e) {
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace recap::test

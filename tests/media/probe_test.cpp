// probe() on small files made with the ffmpeg tool: sizes, rotation, rates, sound, pictures,
// and the files it must refuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.hpp"
#include "platform/media/source/probe.hpp"
#include "tests/support/support.hpp"

namespace recap::test {
namespace {

namespace fs = std::filesystem;
using media::Size;
using media::SourceInfo;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

// gtest builds a new fixture for each test, so each has its own folder and file names cannot clash
// between tests.
class Probe : public testing::Test {
 protected:
  // The quoted output path comes last on the command line. Arguments may therefore end in "- >",
  // which makes the shell write the file from ffmpeg's standard output. The returned path is not
  // quoted, ready for probe().
  std::string make(const std::string& name, const std::string& args) {
    fs::path p = dir_ / name;
    sh("ffmpeg -v error -y " + args + " " + q(p));
    return p.string();
  }
  TempDir dir_;
};

TEST_F(Probe, VideoWithSound) {
  // The space and the colon in the name check that the path reaches the demuxer unchanged.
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
  // The tolerance leaves room for AAC, whose sound comes in blocks of 1024 samples and need not
  // end exactly at 2 s.
  EXPECT_NEAR(info.duration, 2, 0.1);
  EXPECT_EQ(info.sample_rate, 44100);
  EXPECT_EQ(info.channels, 1);
}

TEST_F(Probe, RelativeNameWithAColonIsNotAProtocol) {
  make("x:y.mp4", "-f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v libx264 -preset ultrafast");
  fs::path here = fs::current_path();
  // The name has to be relative: FFmpeg takes letters before a first colon as a protocol, and an
  // absolute path has a slash before it.
  fs::current_path(dir_.path());
  SourceInfo info;
  // The macro catches a throw, so the working folder is put back below even when probe() fails;
  // otherwise later tests would run from this one's folder.
  EXPECT_NO_THROW(info = media::probe("x:y.mp4"));
  fs::current_path(here);
  EXPECT_EQ(info.coded_size, (Size{64, 48}));
}

// A phone's upright clip stores a landscape picture and a matrix that turns it clockwise;
// with ffmpeg 5.1, rotate=270 on a stream copy writes that matrix, rotate=90 the opposite.
TEST_F(Probe, RotationFromTheDisplayMatrix) {
  // Encoded once and then stream-copied for each case, so the stored picture stays 320x180 and the
  // matrix alone differs.
  std::string coded = make("coded.mp4",
                           "-f lavfi -i testsrc2=s=320x180:r=30:d=1 -c:v libx264 -preset "
                           "ultrafast -pix_fmt yuv420p");
  struct Case {
    const char* rotate;
    // Quarter turns clockwise: 1 and 3 swap width and height, 0 and 2 keep them.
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

// num:den is a pixel's width over its height. Above one the width grows: 720 * 64 / 45 = 1024.
// Below one the height grows instead: 480 * 9 / 8 = 540, so no side gets smaller than it was
// stored.
TEST(ShownSize, StretchesBySampleAspectRatioToExactShapesWhereNear) {
  struct Case {
    Size coded;
    int num, den;
    Size shown;
  };
  // An exact shape may move both sides a little: 720 * 32 / 27 is 853.3, while 848x477 is 53 times
  // 16:9. For 1000:999 the smallest exact size is 1000x999, much too far from 100x100, so the size
  // stays.
  const Case cases[] = {
      {{720, 576}, 64, 45, {1024, 576}},    // PAL 16:9
      {{720, 576}, 16, 15, {768, 576}},     // PAL 4:3
      {{720, 480}, 8, 9, {720, 540}},       // NTSC 4:3: taller, not narrower
      {{720, 480}, 32, 27, {848, 477}},     // NTSC 16:9: exactly 16:9 rather than 853x480
      {{1440, 1080}, 4, 3, {1920, 1080}},   // HDV
      {{100, 100}, 1000, 999, {100, 100}},  // no near whole size of that exact shape
      {{320, 240}, 1, 1, {320, 240}},      {{320, 240}, 0, 1, {320, 240}},  // unknown: square
  };
  for (const Case& c : cases)
    EXPECT_EQ(media::shown_size(c.coded, c.num, c.den), c.shown) << c.num << ":" << c.den;
}

// The stream's sample aspect ratio, or the container's where it states one, with rotation
// on top; a ratio past belief is said and shown square.
TEST_F(Probe, ShownSizeFollowsTheSampleAspectRatio) {
  std::string pal = make("pal.mp4",
                         "-f lavfi -i testsrc2=s=720x576:r=25:d=1 -vf setsar=64/45 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p");
  std::string square = make("square.mp4",
                            "-f lavfi -i testsrc2=s=720x576:r=25:d=1 -c:v libx264 -preset "
                            "ultrafast -pix_fmt yuv420p");
  // The copied stream still has no shape of its own to give 16:9; that comes from the container,
  // and 576 * 16 / 9 = 1024.
  std::string container =
      make("container.mkv", "-i " + shell_quote(square) + " -c copy -aspect 16:9");
  // The stretch applies to the stored picture and the turn comes after it: 720x576 becomes
  // 1024x576, then 576x1024. Turning first would stretch the wrong side.
  std::string turned =
      make("turned.mp4", "-i " + shell_quote(pal) + " -c copy -metadata:s:v rotate=270");
  // At 100:1 the picture would be 32000 wide. It is shown as 320x240 and the ratio goes into
  // problems.
  std::string odd = make("odd.mp4",
                         "-f lavfi -i testsrc2=s=320x240:r=25:d=1 -vf setsar=100/1 -c:v libx264 "
                         "-preset ultrafast -pix_fmt yuv420p");
  struct Case {
    std::string path;
    Size shown;
    bool problem;
  };
  for (const Case& c : {Case{pal, {1024, 576}, false}, Case{square, {720, 576}, false},
                        Case{container, {1024, 576}, false}, Case{turned, {576, 1024}, false},
                        Case{odd, {320, 240}, true}}) {
    SourceInfo info = media::probe(c.path);
    EXPECT_EQ(info.display_size, c.shown) << c.path;
    EXPECT_EQ(info.problems.empty(), !c.problem) << c.path;
  }
}

// The colour plan comes from the first picture's tags; interlacing from the pictures' flags or,
// where they say nothing, the stream's field order.
TEST_F(Probe, ColourTagsAndInterlacing) {
  std::string tagged = make("tagged.mp4",
                            "-f lavfi -i testsrc2=s=640x480:r=25:d=1 -c:v libx264 -preset "
                            "ultrafast -pix_fmt yuv420p -colorspace smpte170m -color_primaries "
                            "smpte170m -color_trc smpte170m -color_range pc");
  std::string plain = make("plain.mp4",
                           "-f lavfi -i testsrc2=s=640x480:r=25:d=1 -c:v libx264 -preset "
                           "ultrafast -pix_fmt yuv420p");
  // Interlaced coding with the bottom field first marks the pictures themselves, which is what
  // flagged_pictures stands for.
  std::string woven = make("woven.mp4",
                           "-f lavfi -i testsrc2=s=640x480:r=25:d=1 -c:v libx264 -preset "
                           "ultrafast -pix_fmt yuv420p -flags +ildct+ilme -top 0");
  // A stream copy leaves the pictures without interlace flags, so the field order stated by the
  // container has to decide.
  std::string said = make("said.mkv", "-i " + shell_quote(plain) + " -c copy -field_order bb");
  std::string strange = make("strange.mp4",
                             "-f lavfi -i testsrc2=s=640x480:r=25:d=1 -c:v libx264 -preset "
                             "ultrafast -pix_fmt yuv420p -color_trc smpte428");
  SourceInfo t = media::probe(tagged);
  EXPECT_EQ(t.colour.path, media::ColourPath::matrix);
  // smpte170m is number 6 for matrix, primaries and curve, and the full range asked for with "pc"
  // is 2.
  EXPECT_EQ(t.colour.source, (media::ColourTags{6, 6, 6, 2}));
  EXPECT_EQ(t.interlace, media::Interlace::none);
  EXPECT_TRUE(t.problems.empty());
  SourceInfo p = media::probe(plain);
  // Untagged SD video is BT.601 video.
  EXPECT_EQ(p.colour.path, media::ColourPath::matrix);
  // The missing curve and range are filled in as 1 and 1, unlike the matrix and primaries, which
  // follow the picture's size.
  EXPECT_EQ(p.colour.source, (media::ColourTags{6, 6, 1, 1}));
  EXPECT_EQ(p.interlace, media::Interlace::none);
  EXPECT_EQ(media::probe(woven).interlace, media::Interlace::flagged_pictures);
  EXPECT_EQ(media::probe(said).interlace, media::Interlace::bottom_first);
  SourceInfo s = media::probe(strange);
  // An assertion that stops the test, since the next line reads the first element.
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_NE(s.problems[0].find("transfer curve (number 17)"), std::string::npos) << s.problems[0];
}

TEST_F(Probe, VariableFrameRate) {
  // Frames at irregular times: an average rate, not a broken one.
  std::string p = make("vfr.mkv",
                       "-f lavfi -i testsrc2=s=160x120:r=30:d=3 -vf "
                       "\"settb=1/1000,setpts='PTS+0.012*sin(N)/TB'\" -fps_mode vfr "
                       "-enc_time_base 1:1000 -c:v libx264 -preset ultrafast");
  SourceInfo info = media::probe(p);
  EXPECT_TRUE(info.has_video);
  // Wide bounds around 30: a rate taken from the time base (1000) or from a single odd gap would
  // not do as an average.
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
  // Without a sound stream the rate stays 0, so has_audio is to be checked before the rate is
  // used.
  EXPECT_EQ(info.sample_rate, 0);
  EXPECT_NEAR(info.frame_rate, 24, 1e-6);
}

TEST_F(Probe, SoundOnlyIsShownOnTheCommonCanvas) {
  std::string p = make("song.m4a", "-f lavfi -i sine=r=48000:d=2 -ac 2 -c:a aac");
  SourceInfo info = media::probe(p);
  EXPECT_FALSE(info.has_video);
  EXPECT_TRUE(info.has_audio);
  // There is no picture to measure, so the size is a fixed one.
  EXPECT_EQ(info.display_size, (Size{1920, 1080}));
  EXPECT_EQ(info.channels, 2);
  EXPECT_NEAR(info.duration, 2, 0.1);
}

TEST_F(Probe, StillPictures) {
  // Both a lossless and a JPEG picture have to count as video that is still, not as a one-frame
  // clip.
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
  // With "- >" ffmpeg writes to its standard output and cannot go back to fill in the length. The
  // raw H.264 case has no container at all, so there is nowhere to state one.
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
    // The tolerance is a little over one frame at 25 fps (40 ms), so a length short by two frames
    // fails.
    EXPECT_NEAR(info.duration, 3, 0.05) << c.name;
  }
}

// A recording whose streams begin apart: the time of each one's first frame.
TEST_F(Probe, WhereThePictureAndTheSoundBegin) {
  // -itsoffset delays just the input named after it, so its place in the arguments decides which
  // stream is late.
  const std::string picture = "-f lavfi -i testsrc2=s=160x120:r=25:d=2 ";
  const std::string sound = "-f lavfi -i sine=r=48000:d=3 ";
  const std::string encode = " -c:v libx264 -preset ultrafast -c:a aac ";
  struct Case {
    const char* name;
    std::string args;
    double picture_start, sound_start;
  };
  // The late picture is the second input, and -map puts it first in the file. ffmpeg's transport
  // streams do not start their clock at zero, so the expected 1 and 0 are times from the file's
  // earliest start, not raw timestamps.
  for (const Case& c : {
           Case{"together.mp4", picture + sound + encode, 0, 0},
           Case{"late picture.ts", sound + "-itsoffset 1 " + picture + "-map 1:v -map 0:a" + encode,
                1, 0},
           Case{"late sound.mkv", picture + "-itsoffset 1 " + sound + encode, 0, 1},
       }) {
    SourceInfo info = media::probe(make(c.name, c.args));
    EXPECT_NEAR(info.picture_start, c.picture_start, 0.05) << c.name;
    // 0.05 s covers the AAC encoder's lead-in of 1024 samples, about 21 ms at 48 kHz.
    EXPECT_NEAR(info.sound_start, c.sound_start, 0.05) << c.name;
  }
}

// Each refusal names the file.
TEST_F(Probe, Refusals) {
  // The name ends in .mp4, so the refusal has to come from the content.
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
  // Faststart puts the index before the media data, so overwriting from here to the end leaves the
  // headers readable. The file opens and fails only when its pictures are decoded.
  size_t mdat = g.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  // The cast keeps the low byte of i * 7, a fixed pattern, so the damage is the same on each run.
  for (size_t i = mdat + 8; i < g.size(); ++i) g[i] = static_cast<char>(i * 7);
  write_file(garbled, g);

  // Also a path that does not exist and a folder in place of a file.
  for (const std::string& p :
       {(dir_ / "missing.mp4").string(), text, empty, cut, garbled, dir_.path().string()}) {
    try {
      media::probe(p);
      // ADD_FAILURE lets the loop go on to the other files, where FAIL would end the test at the
      // first one accepted.
      ADD_FAILURE() << p << ": no error";
    } catch (const MediaError& e) {
      // The full path has to be in the message. An exception of another type is not caught here
      // and fails the test.
      EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace recap::test

// Files as people have them, each made small with the ffmpeg tool and run through the
// program: songs that come with one picture, a file damaged in the middle, a download cut
// short, and a clip shorter than its crossfades. Each comes out right, or with one warning
// naming its row and file while the other rows go on.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

namespace fs = std::filesystem;

std::string q(const fs::path& p) { return shell_quote(p.string()); }

bool near(Rgb p, Rgb want, int tolerance = 40) {
  return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
         std::abs(p.b - want.b) <= tolerance;
}

std::string show(Rgb p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

int count_lines(const std::string& text, const std::string& start) {
  int n = 0;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) ++n;
  return n;
}

// A song's picture, of one colour, as a file of its own.
fs::path picture(const Project& p, const std::string& name, const std::string& colour) {
  fs::path out = p / name;
  sh("ffmpeg -v error -y -f lavfi -i color=" + colour + ":s=320x240 -frames:v 1 " + q(out));
  return out;
}

const std::string song = " -f lavfi -i sine=f=330:r=44100:d=6 -af volume=0.3 ";

struct SongCase {
  const char* name;
  const char* colour;
  Rgb shown;
  // Makes Videos/<name> from the picture ($P) and the song.
  std::function<void(const Project&, const fs::path& picture, const fs::path& out)> make;
};

// Songs that come with one picture are shown as their picture for the clip's length, with
// the song; a picture without sound is still refused.
TEST(FilesPeopleHave, SongsWithOnePictureShowItWithTheSong) {
  const std::vector<SongCase> cases = {
      {"song jpeg.mp4",
       "red",
       {255, 0, 0},
       [](const Project&, const fs::path& pic, const fs::path& out) {
         sh("ffmpeg -v error -y -i " + q(pic) + song + "-map 0:v -map 1:a -c:v copy -c:a aac " +
            q(out));
       }},
      {"song png.mp4",
       "blue",
       {0, 0, 255},
       [](const Project& p, const fs::path&, const fs::path& out) {
         fs::path png = p / "cover.png";
         sh("ffmpeg -v error -y -f lavfi -i color=blue:s=320x240 -frames:v 1 " + q(png));
         sh("ffmpeg -v error -y -i " + q(png) + song + "-map 0:v -map 1:a -c:v copy -c:a aac " +
            q(out));
       }},
      {"cover.mp3",
       "yellow",
       {255, 255, 0},
       [](const Project&, const fs::path& pic, const fs::path& out) {
         sh("ffmpeg -v error -y -i " + q(pic) + song +
            "-map 1:a -map 0:v -c:a libmp3lame -c:v copy -disposition:v attached_pic " + q(out));
       }},
      {"cover.m4a",
       "green",
       {0, 128, 0},
       [](const Project&, const fs::path& pic, const fs::path& out) {
         sh("ffmpeg -v error -y -i " + q(pic) + song +
            "-map 1:a -map 0:v -c:a aac -c:v copy -disposition:v attached_pic " + q(out));
       }},
      {"one frame.mp4",
       "magenta",
       {255, 0, 255},
       [](const Project&, const fs::path& pic, const fs::path& out) {
         sh("ffmpeg -v error -y -i " + q(pic) + song +
            "-map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " + q(out));
       }},
  };
  Project p;
  p.basics();
  fs::create_directories(p / "Videos");
  std::string rows = R"([["FILENAME", "START", "END"])";
  for (const SongCase& c : cases) {
    c.make(p, picture(p, std::string(c.name) + ".jpg", c.colour), p / "Videos" / c.name);
    rows += std::string(R"(, [")") + c.name + R"(", 1, 4])";
  }
  p.options("clip_selection_method: manual\n");
  p.workbook(rows + "]");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;

  const fs::path recap = p / "recap.mp4";
  EXPECT_NEAR(probe_streams(recap).duration, 2.0 * static_cast<double>(cases.size()) + 1, 0.1);
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    // Clip k is alone from 2k + 1 to 2k + 2 s of the recap.
    const double alone = 2.0 * static_cast<double>(k) + 1;
    for (double t : {alone + 0.1, alone + 0.9}) {
      Rgb mid = frame_at(recap, t).mean(940, 520, 980, 560);
      EXPECT_TRUE(near(mid, cases[k].shown)) << show(mid) << " at " << t << " s";
    }
    EXPECT_GT(loudness(recap, alone, alone + 1), -30) << "no song beneath the picture";
  }
}

TEST(FilesPeopleHave, APictureWithoutSoundIsStillRefused) {
  Project p;
  p.basics();
  fs::create_directories(p / "Videos");
  // One picture in an MP4, with no sound: nothing to play for a clip's length.
  sh("ffmpeg -v error -y -f lavfi -i color=red:s=320x240 -frames:v 1 -c:v mjpeg " +
     q(p / "Videos" / "still.mp4"));
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME", "START", "END"], ["still.mp4", 0, 2]])");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("row 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is a still picture"), std::string::npos) << r.err;
}

// Damaged bytes in the middle of a file (a bad sector, a broken copy): the recap plays on past
// them as players do, with one warning naming the row, the file and the damaged time, and the
// other rows come out as they are.
TEST(FilesPeopleHave, ADamagedStretchIsPassedOverWithAWarning) {
  Project p;
  p.basics();
  p.video("bad-sectors.mp4", 8);
  p.video("good.mp4", 4, "320x240", 25, 440, 0.3, "color=c=blue");
  const fs::path bad = p / "Videos" / "bad-sectors.mp4";
  std::string bytes = read_file(bad);
  // Overwritten in the middle of the coded data, the container's index left as it was.
  for (size_t i = bytes.size() * 45 / 100; i < bytes.size() * 55 / 100; ++i) bytes[i] = '\xff';
  write_file(bad, bytes);
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME", "START", "END"], ["bad-sectors.mp4", 2, 6], ["good.mp4", 0, 3],
                 ["good.mp4", 1, 1.8]])");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex(R"(Warning: row 2 \("Videos/bad-sectors\.mp4"\): the file is damaged between )"
                 R"(([0-9.]+) s and ([0-9.]+) s; the recap plays on past the damage as players )"
                 R"(do\.\n)")))
      << r.out;
  // And a clip shorter than its crossfades says so, naming its row.
  EXPECT_NE(r.out.find("Warning: row 4 (\"Videos/good.mp4\"): the clip lasts 0.8 s, less than the "
                       "2 s its fade in and fade out take, so it is never shown whole (at most "
                       "16 % visible); make it at least 2 s long.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(count_lines(r.out, "Warning"), 2) << r.out;
  const double from = std::stod(m[1]), to = std::stod(m[2]);
  EXPECT_GE(from, 2);
  EXPECT_LE(to, 6);
  EXPECT_LT(from, to);

  const fs::path recap = p / "recap.mp4";
  // The short clip starts 1 s before the clip above it ends, and ends before it does.
  EXPECT_NEAR(probe_streams(recap).duration, 6, 0.1);
  EXPECT_TRUE(near(frame_at(recap, 4.5).mean(940, 520, 980, 560), {0, 0, 255}));
  EXPECT_GT(loudness(recap, 4, 4.9), -30) << "no sound in the row after the damaged one";
}

// A download cut short: the header states 10 s, the data ends near 6.9 s. The real end
// counts, with a warning, and a cut is then held to it like any cut past a file's end.
void download_cut_short(const Project& p, const std::string& name, const std::string& flags) {
  const fs::path whole = p / ("whole-" + name);
  sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=10 -f lavfi -i "
     "sine=f=440:r=44100:d=10 -af volume=0.3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
     "-c:a aac " +
     flags + " " + q(whole));
  const std::string bytes = read_file(whole);
  write_file(p / "Videos" / name, bytes.substr(0, bytes.size() * 69 / 100));
}

TEST(FilesPeopleHave, ADownloadCutShortEndsWhereItsDataEnds) {
  Project p;
  p.basics();
  fs::create_directories(p / "Videos");
  download_cut_short(p, "short.mp4", "-movflags +faststart");
  download_cut_short(p, "short.mkv", "");
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME", "START", "END"], ["short.mp4", 4, 9], ["short.mkv", 4, 9]])");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<double> ends;
  const std::regex warning(
      R"re(Warning: row \d \("Videos/short\.(mp4|mkv)"\): its data ends at ([0-9.]+) s, )re"
      R"(before )"
      R"(the 10\.0\d\d s its header states \(a download cut short\?\), so it is taken to end )"
      R"(there\.\n)");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), warning);
       it != std::sregex_iterator(); ++it)
    ends.push_back(std::stod((*it)[2]));
  ASSERT_EQ(ends.size(), 2u) << r.out;
  EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
  for (double end : ends) EXPECT_NEAR(end, 6.9, 0.3);

  // Each clip ends with the data (4 s to its end), sounding to its last moment.
  const fs::path recap = p / "recap.mp4";
  const double first = ends[0] - 4, second = ends[1] - 4;
  EXPECT_NEAR(probe_streams(recap).duration, first + second - 1, 0.1);
  EXPECT_GT(loudness(recap, first - 1.4, first - 1), -30) << "the first clip's end is silent";
  EXPECT_GT(loudness(recap, first + second - 1.9, first + second - 1.5), -30)
      << "the second clip's end is silent";

  // A cut that starts past the real end is refused as any cut past a file's end.
  p.workbook(R"([["FILENAME", "START", "END"], ["short.mp4", 8, 10]])");
  r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("row 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("past the end"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace recap::test

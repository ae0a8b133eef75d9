// Automatic selection run as a user runs it: rows with times, rows whose chorus the finder
// hears, and a row without a chorus.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

// Runs the program on a small project and checks its output, exit status and the recap it makes.
// The videos are costly to generate, so the suite makes them once and the tests share them: a song
// with known choruses, a steady tone without one, and a clip for given times. Each test then
// writes its own options and workbook before running, so none depends on settings left by another,
// though files in the folder do carry over.
class AutoSelection : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    project_ = new Project();
    const Project& p = *project_;
    p.basics();
    std::filesystem::create_directories(p / "Videos");
    // A generated song with a verse-chorus structure, as a small video.
    auto songs = p / "songs";
    sh(shell_quote((bin_dir() / "make-songs").string()) + " " + shell_quote(songs.string()) +
       " --count 2 --seed 11 --only-songs");
    // Takes the first song that has choruses. Directory order is unspecified, so the choice rests
    // on what the JSON file beside each song says, not on its name.
    for (const auto& e : std::filesystem::directory_iterator(songs)) {
      if (e.path().extension() != ".json") continue;
      auto truth = nlohmann::json::parse(read_file(e.path()));
      // A song of another kind, or with an empty chorus list, would give the test nothing to
      // compare the finder's answer with.
      if (truth.value("kind", "") != "verse-chorus" || truth["choruses"].empty()) continue;
      song_wav_ = new std::string((songs / truth.value("file", "")).string());
      choruses_ = new nlohmann::json(truth["choruses"]);
      break;
    }
    // The next command dereferences song_wav_, so setup must stop here when no song was picked.
    ASSERT_NE(song_wav_, nullptr) << "make-songs wrote no verse-chorus song";
    // The colour source has no end of its own; -shortest stops the video when the song does.
    sh("ffmpeg -v error -y -f lavfi -i color=c=navy:s=320x240:r=10 -i " + shell_quote(*song_wav_) +
       " -shortest -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " +
       shell_quote((p / "Videos" / "song.mp4").string()));
    // A steady tone: nothing that repeats, so no chorus.
    p.video("tone.mp4", 40, "320x240", 10, 440, 0.2);
    p.video("given.mp4", 6, "320x240", 25, 550, 0.2);
  }
  static void TearDownTestSuite() {
    delete project_;
    delete song_wav_;
    delete choruses_;
  }
  static Project* project_;
  static std::string* song_wav_;
  static nlohmann::json* choruses_;
};
Project* AutoSelection::project_ = nullptr;
std::string* AutoSelection::song_wav_ = nullptr;
nlohmann::json* AutoSelection::choruses_ = nullptr;

TEST_F(AutoSelection, GivenTimesAndFoundChorusesMakeOneRecap) {
  const Project& p = *project_;
  p.options("clip_length: 12\n");
  // None leaves a cell empty, so the first row has its own times and the second leaves the choice
  // to the finder.
  p.workbook(R"([["FILENAME"], ["given.mp4", 1, 5, "Given"], ["song.mp4", None, None, "Found"]])");
  RunResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Extracting clips...\nExtracting clip 1 of 2\nExtracting clip 2 of 2\n"
                       "Resizing clips..."),
            std::string::npos)
      << r.out;
  // The given clip lasts 5 - 1 = 4 s and the found one clip_length = 12 s; they overlap for 1 s,
  // so the recap lasts 15 s.
  EXPECT_NEAR(probe_streams(p / "recap.mp4").duration, 4 + 12 - 1, 0.15);

  // The finder's answer, as chorus-find prints it, starts near a chorus of the song.
  RunResult found =
      run({(bin_dir() / "chorus-find").string(), (p / "Videos" / "song.mp4").string()});
  ASSERT_EQ(found.status, 0) << found.err;
  double start = std::stod(found.out);
  bool near_a_chorus = false;
  // The first item of each chorus entry is its start in seconds. A song has several valid
  // choruses, so being within 2 s of one of them is enough.
  for (const auto& c : *choruses_) near_a_chorus |= std::abs(c[0].get<double>() - start) <= 2.0;
  EXPECT_TRUE(near_a_chorus) << "chorus-find said " << found.out;
}

TEST_F(AutoSelection, RowsWithoutAChorusAreListedThenTheRunEnds) {
  const Project& p = *project_;
  p.options("");
  p.workbook(
      R"([["FILENAME"], ["tone.mp4"], ["given.mp4", 1, 5], ["song.mp4", 3], ["tone.mp4", 0, 9]])");
  // An earlier test in this suite may have left a recap in the shared folder, which would spoil
  // the check below that this run made none.
  std::filesystem::remove(p / "recap.mp4");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  // The whole output is compared, so order counts: a row's warning comes after its progress line
  // and before its result. Row numbers are those of the sheet, where the heading is row 1, so clip
  // 3 is row 4. The song has a start but no end and falls back to its chorus, which is found, so
  // it is not in the final list. The tone is listed twice, once per row.
  EXPECT_EQ(r.out,
            "Importing data from spreadsheet...\nExtracting clips...\n"
            "Extracting clip 1 of 4\n"
            "No chorus found for video tone.mp4. Please choose a clip manually.\n"
            "Extracting clip 2 of 4\nExtracting clip 3 of 4\n"
            "Warning: row 4 (\"Videos/song.mp4\"): its times are not used, because column B has "
            "a start (3) but column C has no end; the clip is cut from the chorus instead. To "
            "cut it by hand, write both the start (B) and the end (C); a start at the very "
            "beginning as the text 0 or as 0:00.\n"
            "Extracting clip 4 of 4\n"
            "Warning: row 5 (\"Videos/tone.mp4\"): its times are not used, because the start in "
            "column B is the number 0, which counts as no start; the clip is cut from the chorus "
            "instead. To cut it by hand, write both the start (B) and the end (C); a start at "
            "the very beginning as the text 0 or as 0:00.\n"
            "No chorus found for video tone.mp4. Please choose a clip manually.\n"
            "Auto-generation failed for some clips. Please choose clips manually for the "
            "videos specified below then try again.\n"
            "['tone.mp4', 'tone.mp4']\n"
            "Press Enter to exit.");
  EXPECT_EQ(r.err, "TypeError: Auto-generation failed for some clips.\n");
  EXPECT_FALSE(std::filesystem::exists(p / "recap.mp4"));

  // With standard input at its end, the prompt cannot be answered.
  RunResult eof = p.run(std::nullopt);
  EXPECT_EQ(eof.status, 1);
  EXPECT_EQ(eof.err.rfind("EndOfInputError: ", 0), 0u) << eof.err;
}

TEST_F(AutoSelection, AMissingVideoEndsTheRunAtOnce) {
  const Project& p = *project_;
  p.options("");
  // The tone rows on both sides show the difference: a row without a chorus lets the run go on,
  // while an absent file stops it.
  p.workbook(R"([["FILENAME"], ["tone.mp4"], ["nowhere.mp4"], ["tone.mp4"]])");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nowhere.mp4"), std::string::npos) << r.err;
  // The first row had already failed to give a chorus, yet the summary of such rows is not
  // printed, because the run ends at row two and does not reach the third clip.
  EXPECT_EQ(r.out.find("Auto-generation failed"), std::string::npos);
  EXPECT_EQ(r.out.find("Extracting clip 3 of 3"), std::string::npos);
}

}  // namespace
}  // namespace recap::test

// The mistakes a newcomer makes, run as a user runs the programs: each gets an answer that
// says what is wrong and what to do.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

namespace fs = std::filesystem;

RunResult tool(const Project& p, const std::string& program, const std::vector<std::string>& args,
               const std::optional<std::string>& input = std::nullopt) {
  std::vector<std::string> argv{(bin_dir() / program).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, p.dir(), input, 300);
}

// A process id that no process has now: that of a child that has ended.
long ended_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// A folder without options.yaml and without the spreadsheet is no project, whatever else it
// holds; every program that reads a project says so, and how to make one.
TEST(Mistakes, AFolderThatIsNoProjectSaysRecapInitMakesOne) {
  const std::string expected =
      "UsageError: this folder holds no recap project: neither options.yaml nor video_data.xlsx "
      "is here; run recap --init to make one here, or run recap in a project folder\n";
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const Case cases[] = {{"recap", {}},
                        {"recap", {"--preview"}},
                        {"recap-timeline", {}},
                        {"recap-timeline", {"--chapters"}}};
  for (bool with_videos : {false, true}) {
    Project p;
    if (with_videos) {
      p.basics();
      p.video("a.mp4", 1);
    }
    for (const Case& c : cases) {
      RunResult r = tool(p, c.program, c.args, std::string("\n"));
      EXPECT_EQ(r.status, 1) << c.program;
      EXPECT_EQ(r.err, expected) << c.program;
      EXPECT_EQ(r.out, "") << c.program;
    }
    EXPECT_FALSE(fs::exists(p / "recap-timeline.png"));
  }
}

// A hex colour copied without quotes is a YAML comment, so the option is empty; the error says
// to write it in quotes, as the README's examples are written.
TEST(Mistakes, AnEmptyColourSaysToWriteItInQuotes) {
  struct Case {
    const char* yaml;
    const char* option;
  };
  const Case cases[] = {{"sub_text_color: #FFD700\n", "sub_text_color"},
                        {"intro_stroke_color: #000\n", "intro_stroke_color"},
                        {"sub_stroke_color: \"\"\n", "sub_stroke_color"},
                        {"intro_text_color:\n", "intro_text_color"}};
  Project p;
  p.basics();
  p.workbook(R"([["FILENAME"], ["a.mp4", 1, 3]])");
  for (const Case& c : cases) {
    p.options(c.yaml);
    RunResult r = p.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("OptionsError: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(std::string(c.option) + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in quotes, such as " + std::string(c.option) + ": \"#FFD700\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Every hex colour the README shows stands in quotes, ready to be copied.
  const std::string readme = read_file(source_dir() / "README.md");
  const std::regex hex("(.)#[0-9A-Fa-f]{3,8}\\b");
  int shown = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), hex);
       it != std::sregex_iterator(); ++it, ++shown)
    EXPECT_EQ((*it)[1].str(), "\"") << "unquoted in the README: " << it->str();
  EXPECT_GT(shown, 0);
}

// At start, the hidden partial files that stopped runs left beside the output are removed,
// each with a line; those of a run that still goes, and other files, are left alone.
TEST(Mistakes, PartialFilesOfStoppedRunsAreRemovedAtStart) {
  Project p;
  p.basics();
  p.options("output_file: out/recap.mkv\n");  // no spreadsheet: the run ends after the clean-up
  fs::create_directories(p / "out");
  const std::string gone = std::to_string(ended_pid());
  const std::string running = std::to_string(getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {".recap.mkv.partial-" + gone + ".mkv", true},
      {".recap.preview.mkv.partial-" + gone + ".mkv", true},
      {".recap.mkv.partial-" + running + ".mkv", false},  // a run still going
      {".recap.mp4.partial-" + gone + ".mp4", false},     // not this output's
      {".recap.mkv.partial-" + gone + ".mp4", false},
      {".recap.mkv.partial-x" + gone + ".mkv", false},
      {"recap.mkv.partial-" + gone + ".mkv", false},
  };
  for (const Case& c : cases) write_file(p / "out" / c.name, "half a recap");
  RunResult r = p.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("SpreadsheetError: ", 0), 0u) << r.err;
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(p / "out" / c.name), !c.removed) << c.name;
    if (!c.removed) continue;
    EXPECT_NE(r.out.find("Removed \"out/" + c.name +
                         "\", left by an earlier run that did not finish (process " + gone +
                         " no longer runs).\n"),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

// Names from the sheet that do not quite match: a header almost "FILENAME", a video whose
// name differs from the file's in letter case, extension or blanks.
TEST(Mistakes, NamesThatAlmostMatchSayWhatWasMeant) {
  Project p;
  p.basics();
  p.video("on the run (Live).mkv", 1);
  struct Case {
    const char* method;
    const char* rows;
    const char* error;
  };
  const Case cases[] = {
      {"auto", R"([["Filename", "START", "END"], ["on the run (Live).mkv", 0, 1]])",
       "ValueError: row 1 reads like a header: column A holds \"Filename\", but only the exact "
       "text \"FILENAME\" (in capitals, with nothing before or after it) marks a header row; "
       "write FILENAME in cell A1\n"},
      {"manual", R"([["FILENAME ", "start", "end"], ["on the run (Live).mkv", 0, 1]])",
       "ValueError: row 1 reads like a header: column A holds \"FILENAME \", but only the exact "
       "text \"FILENAME\" (in capitals, with nothing before or after it) marks a header row; "
       "write FILENAME in cell A1\n"},
      {"auto", R"([["FILENAME"], ["On The Run (live).mkv"]])",
       "MediaError: row 2: \"Videos/On The Run (live).mkv\": no such file; did you mean \"on "
       "the run (Live).mkv\"?\n"},
      {"manual", R"([["FILENAME"], ["on the run (Live).mp4 ", 0, 1]])",
       "MediaError: row 2: \"Videos/on the run (Live).mp4 \": no such file; did you mean \"on "
       "the run (Live).mkv\"?\n"},
  };
  for (const Case& c : cases) {
    p.options(std::string("clip_selection_method: ") + c.method + "\n");
    p.workbook(c.rows);
    RunResult r = p.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
  }
}

// recap-timeline never waits at a prompt: with a row without a chorus (one of them a video
// without sound) it prints what failed and exits 1, also with nothing on standard input.
TEST(Mistakes, RecapTimelineNeverPrompts) {
  Project p;
  p.basics();
  p.video("tone.mp4", 20, "320x240", 10, 440, 0.2);  // a steady tone: no chorus
  p.video("silent.mp4", 3, "320x240", 10, 440, 0);
  p.workbook(R"([["FILENAME"], ["tone.mp4"], ["silent.mp4", 5]])");
  p.options("");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--chapters"}, std::vector<std::string>{"plan.png"}}) {
    for (const std::optional<std::string>& input :
         {std::optional<std::string>{}, std::optional<std::string>{"\n"}}) {
      RunResult r = tool(p, "recap-timeline", args, input);
      const std::string all = r.out + r.err;
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(all.find("Press Enter"), std::string::npos) << all;
      EXPECT_NE(all.find("No chorus found for video tone.mp4. Please choose a clip manually.\n"),
                std::string::npos)
          << all;
      EXPECT_NE(all.find("Row 3 (\"Videos/silent.mp4\"): the file has no sound to look for a "
                         "chorus in.\nNo chorus found for video silent.mp4."),
                std::string::npos)
          << all;
      EXPECT_NE(all.find("['tone.mp4', 'silent.mp4']\n"), std::string::npos) << all;
      EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1),
                "TypeError: Auto-generation failed for some clips.\n")
          << r.err;
      EXPECT_FALSE(fs::exists(p / "plan.png"));
    }
  }
}

}  // namespace
}  // namespace recap::test

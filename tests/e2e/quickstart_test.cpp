// The README's "Your own project folder" steps followed literally in a fresh folder, with the
// programs installed as its "Install" section says: its shell blocks are run as written, so
// the test fails when the README and the program part.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

// The text of the README under a heading, up to the next heading of any level: the steps,
// without the reference subsections that follow them.
std::string readme_section(const std::string& heading) {
  std::istringstream readme(read_file(source_dir() / "README.md"));
  std::string line, section;
  bool inside = false, in_code = false;
  while (std::getline(readme, line)) {
    if (!inside) {
      inside = line == heading;
      continue;
    }
    if (line.rfind("```", 0) == 0) in_code = !in_code;
    // A shell comment in a block is no heading.
    if (!in_code && line.rfind("#", 0) == 0) break;
    section += line + "\n";
  }
  return section;
}

// The ```sh blocks of a text, in order.
std::vector<std::string> shell_blocks(const std::string& text) {
  std::vector<std::string> blocks;
  size_t at = 0;
  while ((at = text.find("```sh\n", at)) != std::string::npos) {
    at += 6;
    const size_t end = text.find("```", at);
    if (end == std::string::npos) break;
    blocks.push_back(text.substr(at, end - at));
    at = end + 3;
  }
  return blocks;
}

// The first line of a text's shell blocks that holds `part`.
std::string code_line_with(const std::string& text, const std::string& part) {
  for (const std::string& block : shell_blocks(text)) {
    std::istringstream lines(block);
    std::string line;
    while (std::getline(lines, line))
      if (line.find(part) != std::string::npos) return line;
  }
  return "";
}

// The first `code span` of a text that holds `part`.
std::string code_span_with(const std::string& text, const std::string& part) {
  size_t at = 0;
  while ((at = text.find('`', at)) != std::string::npos) {
    const size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    const std::string span = text.substr(at + 1, end - at - 1);
    if (span.find(part) != std::string::npos) return span;
    at = end + 1;
  }
  return "";
}

TEST(QuickStart, TheReadmeStepsMakeARecap) {
  const std::string section = readme_section("## Your own project folder");
  ASSERT_FALSE(section.empty()) << "README.md has no \"Your own project folder\" section";
  const std::vector<std::string> blocks = shell_blocks(section);
  ASSERT_EQ(blocks.size(), 2u) << "expected a block that lays out the folder and one that "
                                  "runs recap:\n"
                               << section;
  const std::string& setup = blocks[0];
  const std::string& run_recap = blocks[1];
  ASSERT_NE(run_recap.find("recap"), std::string::npos) << run_recap;

  // Installed into a prefix of its own by the README's own command, and found on the PATH
  // there.
  const std::string install = code_line_with(readme_section("## Install"), "cmake --install");
  ASSERT_EQ(install.rfind("cmake --install build --prefix ", 0), 0u) << install;
  TempDir prefix;
  sh("cmake --install " + shell_quote(bin_dir().parent_path().string()) + " --prefix " +
     shell_quote(prefix.path().string()) + " >/dev/null");
  const std::string path_first = "PATH=" + shell_quote((prefix / "bin").string()) + ":\"$PATH\"\n";
  TempDir home;
  RunResult made = run({"sh", "-e", "-c", path_first + setup}, home.path());
  ASSERT_EQ(made.status, 0) << setup << made.out << made.err;

  // Every file the layout names, other than the videos and the sheet the user brings and
  // the optional options file, is now in place.
  const auto folder = home / "my-recap";
  for (const char* made_file : {"1920x1080-black.jpg", "Fonts/LiberationSans-Regular.ttf",
                                "Fonts/LiberationSans-Bold.ttf"}) {
    EXPECT_NE(section.find(std::filesystem::path(made_file).filename().string()), std::string::npos)
        << made_file << " is no longer in the layout";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / made_file)) << made_file;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Videos"));
  ASSERT_EQ(probe_streams(folder / "1920x1080-black.jpg").width, 1920);

  // What the user brings, in the folder the first block went into: two short videos and a
  // sheet in the form the README gives.
  for (const auto& [name, size, hz] : {std::tuple{"first song.mp4", "320x240", 440},
                                       std::tuple{"second song.mp4", "240x320", 660}}) {
    std::ostringstream cmd;
    cmd << "ffmpeg -v error -y -f lavfi -i testsrc2=s=" << size << ":r=25:d=4"
        << " -f lavfi -i sine=f=" << hz << ":r=44100:d=4"
        << " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "
        << shell_quote((folder / "Videos" / name).string());
    sh(cmd.str());
  }
  write_file(home / "sheet.py",
             "import openpyxl, sys\n"
             "wb = openpyxl.Workbook()\n"
             "ws = wb.active\n"
             "ws.append(['FILENAME', 'START', 'END', 'LINE 1'])\n"
             "ws.append(['first song.mp4', '0:00', '0:03', 'First song'])\n"
             "ws.append(['second song.mp4', 0.5, 3.5, 'Second song'])\n"
             "wb.save(sys.argv[1])\n");
  sh(python() + " " + shell_quote((home / "sheet.py").string()) + " " +
     shell_quote((folder / "video_data.xlsx").string()));

  // The run block, in that folder, answering the prompt.
  RunResult r = run({"sh", "-e", "-c", path_first + run_recap}, folder, std::string("\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string prompt = code_span_with(section, "Press Enter");
  ASSERT_FALSE(prompt.empty()) << "the README no longer shows the completion prompt";
  EXPECT_NE(r.out.find(prompt), std::string::npos) << r.out;

  const auto recap = folder / "recap.mp4";
  ASSERT_TRUE(std::filesystem::exists(recap)) << r.out << r.err;
  const StreamsInfo info = probe_streams(recap);
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1080);
  EXPECT_TRUE(info.has_audio);
  // Two 3-second clips overlapping by one second.
  EXPECT_NEAR(info.duration, 5.0, 0.2);
}

// What the two ways of installing put in place: the four programs, each answering --version,
// their manual pages gzipped, and the README with its pictures and the licence beside it.
TEST(Install, PutsTheProgramsTheirPagesAndTheReadmeUnderThePrefix) {
  TempDir prefix;
  sh("cmake --install " + shell_quote(bin_dir().parent_path().string()) + " --prefix " +
     shell_quote(prefix.path().string()) + " >/dev/null");
  const std::string readme = read_file(source_dir() / "README.md");
  for (const char* program : {"recap", "recap-timeline", "chorus-find", "xlsx-cells"}) {
    const RunResult v = run({(prefix / "bin" / program).string(), "--version"});
    EXPECT_EQ(v.status, 0) << program << v.err;
    EXPECT_EQ(v.out.rfind(std::string(program) + " ", 0), 0u) << v.out;
    // A page in man's own format, gzipped, that the README names.
    const auto page = prefix / "share/man/man1" / (std::string(program) + ".1.gz");
    const RunResult text = run({"gzip", "-dc", page.string()});
    EXPECT_EQ(text.status, 0) << page;
    EXPECT_EQ(text.out.rfind(".TH ", 0), 0u) << page;
    EXPECT_NE(readme.find("`" + std::string(program) + "`"), std::string::npos) << program;
  }
  const auto doc = prefix / "share/doc/recap";
  EXPECT_EQ(read_file(doc / "README.md"), readme);
  EXPECT_EQ(read_file(doc / "LICENSE"), read_file(source_dir() / "LICENSE"));
  EXPECT_NE(read_file(doc / "copyright").find("License: GPL-3+"), std::string::npos);
  // The README's pictures, where its links point.
  for (const char* picture :
       {"docs/contact-sheet.png", "docs/chorus-plot.png", "docs/timeline.png"}) {
    EXPECT_NE(readme.find(std::string("](") + picture + ")"), std::string::npos) << picture;
    EXPECT_TRUE(std::filesystem::is_regular_file(doc / picture)) << picture;
  }
  // The manual page points to the README where it was installed.
  const RunResult recap_page =
      run({"gzip", "-dc", (prefix / "share/man/man1/recap.1.gz").string()});
  EXPECT_NE(recap_page.out.find("share/doc/recap/README.md"), std::string::npos);
}

}  // namespace
}  // namespace recap::test

// The maker's commands: `recap --init` in a new folder and in one with videos, an argument
// the program does not know, and `recap --preview` beside an existing recap.
#include <gtest/gtest.h>

#include <map>

#include "platform/xlsx/workbook.hpp"
#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

namespace fs = std::filesystem;

// Every file and folder under `dir`, with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    all[name] = {e.is_regular_file() ? read_file(e.path()) : std::string("(folder)"),
                 fs::last_write_time(e.path())};
  }
  return all;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t end; (end = s.find('\n', from)) != std::string::npos; from = end + 1)
    out.push_back(s.substr(from, end - from));
  if (from < s.size()) out.push_back(s.substr(from));
  return out;
}

std::string text_at(const xlsx::Sheet& ws, const std::string& address) {
  const xlsx::CellValue v = ws.cell(address).value;
  if (std::holds_alternative<std::monostate>(v)) return "(empty)";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "(not text)";
}

const fs::path fonts_folder = "/usr/share/fonts/truetype/liberation";

TEST(Init, EmptyFolderGetsEverythingAndASheetWithTheHeaderOnly) {
  Project p;
  RunResult r = p.run_with({"--init"}, std::nullopt, 60);  // no standard input: no prompt
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 6u) << r.out;
  for (const std::string& l : out) EXPECT_EQ(l.rfind("Made ", 0), 0u) << l;
  EXPECT_TRUE(fs::is_directory(p / "Videos"));
  for (const char* font : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"})
    EXPECT_EQ(read_file(p / "Fonts" / font), read_file(fonts_folder / font)) << font;
  StreamsInfo black = probe_streams(p / "1920x1080-black.jpg");
  EXPECT_EQ(black.width, 1920);
  EXPECT_EQ(black.height, 1080);
  Frame f = frame_at(p / "1920x1080-black.jpg", 0);
  const Rgb m = f.mean(0, 0, 1920, 1080);
  EXPECT_LE(m.r + m.g + m.b, 3) << "black";
  // Every option, commented out.
  const std::string options = read_file(p / "options.yaml");
  for (const char* name : {"video_data_file", "clip_length", "intro_stroke_width"})
    EXPECT_NE(options.find(std::string("# ") + name + ": "), std::string::npos) << name;
  const xlsx::Workbook wb = xlsx::Workbook::open(p / "video_data.xlsx");
  EXPECT_EQ(text_at(wb.active_sheet(), "A1"), "FILENAME");
  EXPECT_EQ(wb.active_sheet().max_row(), 1);
}

TEST(Init, ListsTheVideosAndSongsAndLeavesWhatExists) {
  Project p;
  fs::create_directories(p / "Videos" / "live.mp4");  // a folder, whatever its name
  for (const char* name : {"b clip.mp4", "A clip.MOV", "song.flac", "c.mkv", ".hidden.mp4",
                           "notes.txt", "cover.jpg", "mp4"})
    write_file(p / "Videos" / name, "not really media");
  p.options("clip_length: 12\n");
  RunResult first = p.run_with({"--init"}, std::nullopt, 60);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("Left Videos/ as it was\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Left options.yaml as it was\n"), std::string::npos) << first.out;
  EXPECT_EQ(read_file(p / "options.yaml"), "clip_length: 12\n");

  const xlsx::Workbook workbook = xlsx::Workbook::open(p / "video_data.xlsx");
  const xlsx::Sheet& ws = workbook.active_sheet();
  struct Row {
    const char *a, *d;
  };
  const std::vector<Row> rows = {
      {"A clip.MOV", "A clip"}, {"b clip.mp4", "b clip"}, {"c.mkv", "c"}, {"song.flac", "song"}};
  EXPECT_EQ(text_at(ws, "A1"), "FILENAME");
  ASSERT_EQ(ws.max_row(), 1 + static_cast<int>(rows.size()));
  for (size_t k = 0; k < rows.size(); ++k) {
    const std::string row = std::to_string(k + 2);
    EXPECT_EQ(text_at(ws, "A" + row), rows[k].a) << "row " << row;
    EXPECT_EQ(text_at(ws, "B" + row), "(empty)") << "row " << row;
    EXPECT_EQ(text_at(ws, "C" + row), "(empty)") << "row " << row;
    EXPECT_EQ(text_at(ws, "D" + row), rows[k].d) << "row " << row;
  }

  // A second run finds everything there and changes nothing.
  const auto before = snapshot(p.dir());
  RunResult second = p.run_with({"--init"}, std::nullopt, 60);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  for (const std::string& l : lines(second.out)) EXPECT_EQ(l.rfind("Left ", 0), 0u) << l;
  EXPECT_EQ(snapshot(p.dir()), before);
}

// An argument the program does not know ends the run at once: one line naming it and the
// usage, exit status 1, nothing read or written, no prompt waited at.
TEST(Arguments, UnknownArgumentEndsTheRunAtOnce) {
  Project p;
  p.basics();
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 1]])");
  write_file(p / "recap.mp4", "an earlier recap");
  const auto before = snapshot(p.dir());
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  for (const Case& c :
       {Case{{"--previw"}, "--previw"}, Case{{"-p"}, "-p"}, Case{{"recap.mp4"}, "recap.mp4"},
        Case{{"--preview", "now"}, "now"}, Case{{"--bogus", "--init"}, "--bogus"},
        Case{{"--help", "x"}, "x"}, Case{{"--init", "--preview"}, "--init and --preview"}}) {
    RunResult r = p.run_with(c.args, std::nullopt, 20);
    EXPECT_EQ(r.status, 1) << c.named;
    EXPECT_EQ(r.out, "") << c.named;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("UsageError: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: recap [--init | --preview"), std::string::npos) << r.err;
  }
  EXPECT_EQ(snapshot(p.dir()), before);
  EXPECT_EQ(p.run_with({"--help"}, std::nullopt, 20).status, 0);
}

// A new folder made ready by --init, two songs put in it, then a preview: the draft is
// written beside the recap, small and as long as the recap, and the recap stays as it was.
TEST(Preview, AfterInitASmallDraftBesideTheRecapWhichStaysAsItWas) {
  Project p;
  ASSERT_EQ(p.run_with({"--init"}, std::nullopt, 60).status, 0);
  // A song whose chorus the finder hears at about 12 s, long enough for a 15 s clip.
  sh(shell_quote((bin_dir() / "make-songs").string()) + " " + shell_quote((p / "songs").string()) +
     " --count 1 --seed 3 --only-songs --rate 22050 --bpm 160"
     " --form 'verse8 chorus8 verse8 chorus8 chorus8' >/dev/null");
  for (const char* name : {"first.mp4", "second.mp4"})
    sh("ffmpeg -v error -y -f lavfi -i color=c=navy:s=320x240:r=25 -i " +
       shell_quote((p / "songs" / "song-000.wav").string()) +
       " -shortest -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac " +
       shell_quote((p / "Videos" / name).string()));
  fs::remove(p / "video_data.xlsx");
  ASSERT_EQ(p.run_with({"--init"}, std::nullopt, 60).status, 0);
  write_file(p / "recap.mp4", "an earlier recap");
  const auto recap_time = fs::last_write_time(p / "recap.mp4");

  RunResult r = p.run_with({"--preview"}, std::string("\n"), 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Saving recap...\nRecap generation complete! Press Enter to exit."),
            std::string::npos)
      << r.out;
  EXPECT_EQ(read_file(p / "recap.mp4"), "an earlier recap");
  EXPECT_EQ(fs::last_write_time(p / "recap.mp4"), recap_time);
  StreamsInfo info = probe_streams(p / "recap.preview.mp4");
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 360);
  EXPECT_TRUE(info.has_audio);
  EXPECT_NEAR(info.duration, 15 + 15 - 1, 0.05) << "two 15 s clips, one crossfade";
  // Only the preview is new: no temporary file is left.
  int files = 0;
  for (const auto& e : fs::directory_iterator(p.dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 5) << "the picture, options, sheet, recap and its preview";
}

}  // namespace
}  // namespace recap::test

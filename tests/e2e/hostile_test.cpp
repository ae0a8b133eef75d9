// Hostile and broken files in a user's folder, each run through the program: it either ends
// with status 1 and one error line naming the file, or runs, where running is right; never
// a crash, a hang or unbounded memory.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "tests/e2e/decode.hpp"
#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

namespace fs = std::filesystem;

// Address space for one run: well above what a recap of small clips needs, far below what
// inflating a bomb or reading a sheet without bounds would take.
constexpr long kMemoryLimitKiB = 4L << 20;

int line_count(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// AddressSanitizer reserves terabytes of address space up front, so a sanitized build runs
// without the limit (the sanitizer reports runaway allocations itself).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Runs the program in the folder under a memory limit; `seconds` is how long it may take.
RunResult run_bounded(const Project& p, double seconds) {
  const std::string recap = (bin_dir() / "recap").string();
  if (kSanitized) return run({recap}, p.dir(), std::string("\n"), seconds);
  const std::string limit = "ulimit -v " + std::to_string(kMemoryLimitKiB) + " && exec \"$0\"";
  return run({"/bin/sh", "-c", limit, recap}, p.dir(), std::string("\n"), seconds);
}

// Python that writes a zip by hand from (name, raw deflate data, crc, declared size)
// entries, so that a part can claim any size and inflate to any other.
const char* kZipWriter = R"(import struct, zlib, sys
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
def write_zip(path, entries):
    out, central = bytearray(), bytearray()
    for name, raw, crc, size in entries:
        n = name.encode()
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc,
                               len(raw), size, len(n), 0, 0, 0, 0, 0, len(out)) + n
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(raw), size,
                           len(n), 0) + n + raw
    at = len(out)
    out += central + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries),
                                 len(central), at, 0)
    open(path, 'wb').write(out)
def small(name, text):
    data = text.encode()
    return (name, deflate(data), zlib.crc32(data), len(data))
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
def workbook_parts():
    return [
        small('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        small('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % REL),
        small('xl/workbook.xml', '<workbook %s xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="r1"/></sheets></workbook>' % (NS, REL)),
        small('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % REL),
    ]
)";

// A workbook whose sheet part inflates to 2 GiB of blanks after an opening tag, from about
// 2 MB: one deflated block of 1 MiB repeated. `declared` is the size its headers claim.
std::string zip_bomb_script(const std::string& declared) {
  return std::string(kZipWriter) + R"(
chunk = b' ' * (1 << 20)
head = ('<worksheet %s><sheetData>' % NS).encode()
c = zlib.compressobj(9, zlib.DEFLATED, -15)
first = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
copies = 2048
raw = first + block * copies + b'\x03\x00'
crc = zlib.crc32(head)
for _ in range(copies):
    crc = zlib.crc32(chunk, crc)
size = len(head) + copies * len(chunk)
write_zip(sys.argv[1], workbook_parts() + [('xl/worksheets/sheet1.xml', raw, crc, )" +
         declared + R"()])
)";
}

// A workbook whose sheet holds `sheet_xml`.
std::string sheet_script(const std::string& sheet_xml) {
  return std::string(kZipWriter) + "write_zip(sys.argv[1], workbook_parts() + [small(" +
         "'xl/worksheets/sheet1.xml', " + sheet_xml + ")])\n";
}

void python_file(const Project& p, const std::string& script, const fs::path& out) {
  write_file(p / "make.py", script);
  sh(python() + " " + shell_quote((p / "make.py").string()) + " " + shell_quote(out.string()));
}

// The usual folder: fonts, background, manual cuts of a.mp4 from 0 to 1 s.
void usual(const Project& p) {
  p.basics();
  p.options("clip_selection_method: manual\n");
  p.workbook(R"([["FILENAME"], ["a.mp4", 0, 1]])");
  fs::create_directories(p / "Videos");
}

// A real video with its index at the end (ffmpeg's usual layout), cut to half its bytes.
void truncated_video(const Project& p, bool index_first) {
  p.video("whole.mp4", 3);
  const fs::path whole = p / "Videos" / "whole.mp4";
  fs::path source = whole;
  if (index_first) {
    source = p / "Videos" / "fast.mp4";
    sh("ffmpeg -v error -y -i " + shell_quote(whole.string()) + " -c copy -movflags +faststart " +
       shell_quote(source.string()));
  }
  const std::string bytes = read_file(source);
  write_file(p / "Videos" / "a.mp4", bytes.substr(0, bytes.size() / 2));
  fs::remove(whole);
  fs::remove(source);
}

enum class Outcome {
  fails,   // status 1, one error line naming the file
  runs,    // status 0 and a recap written
  either,  // one of the two: the file is damaged where the cut may not need it
};

struct HostileCase {
  const char* name;
  std::function<void(const Project&)> setup;
  Outcome outcome;
  const char* names;  // what the error line must name
  bool before_clips;  // refused before "Extracting clips..."
  double seconds;     // the time it may take
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInputTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInputTest, EndsWithOneErrorNamingTheFileOrRuns) {
  const HostileCase& c = GetParam();
  Project p;
  c.setup(p);
  const auto started = std::chrono::steady_clock::now();
  const RunResult r = run_bounded(p, c.seconds + 60);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string shown = r.err.size() > 2000 ? r.err.substr(0, 2000) + "..." : r.err;

  ASSERT_NE(r.status, 124) << "no end after " << took << " s\n" << r.out << shown;
  ASSERT_LT(r.status, 128) << "killed by signal " << r.status - 128 << "\n" << r.out << shown;
  EXPECT_LE(took, c.seconds) << r.out << shown;
  EXPECT_EQ(r.err.find("MemoryError"), std::string::npos) << shown;

  const bool failed = r.status != 0;
  if (c.outcome == Outcome::runs) {
    EXPECT_EQ(r.status, 0) << r.out << shown;
  } else if (c.outcome == Outcome::fails) {
    EXPECT_EQ(r.status, 1) << r.out << shown;
  }
  if (failed) {
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(line_count(r.err), 1) << shown;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << "expected it to name " << c.names << "\n"
                                                      << shown;
    EXPECT_FALSE(fs::exists(p / "recap.mp4"));
  } else {
    // What was written is a recap: the full canvas, with sound.
    ASSERT_TRUE(fs::exists(p / "recap.mp4")) << r.out;
    const StreamsInfo info = probe_streams(p / "recap.mp4");
    EXPECT_TRUE(info.has_video && info.has_audio);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    EXPECT_GT(info.duration, 0.5);
  }
  if (c.before_clips) {
    EXPECT_EQ(r.out.find("Extracting clips..."), std::string::npos) << r.out;
  }
}

const HostileCase kCases[] = {
    // Videos.
    {"ZeroLengthVideo",
     [](const Project& p) {
       usual(p);
       write_file(p / "Videos" / "a.mp4", "");
     },
     Outcome::fails, "a.mp4", false, 30},
    {"TruncatedVideo",
     [](const Project& p) {
       usual(p);
       truncated_video(p, false);
     },
     Outcome::fails, "a.mp4", false, 30},
    {"TruncatedVideoWithItsIndexFirst",
     [](const Project& p) {
       usual(p);
       truncated_video(p, true);
     },
     Outcome::either, "a.mp4", false, 120},
    {"TextFileNamedLikeAVideo",
     [](const Project& p) {
       usual(p);
       write_file(p / "Videos" / "a.mp4", "This is not a video, only some notes.\n");
     },
     Outcome::fails, "a.mp4", false, 30},
    {"PictureNamedLikeAVideo",
     [](const Project& p) {
       usual(p);
       sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240 -frames:v 1 -f image2 -c:v png " +
          shell_quote((p / "Videos" / "a.mp4").string()));
     },
     Outcome::fails, "a.mp4", false, 30},
    {"VideoWithDamagedStreams",
     [](const Project& p) {
       usual(p);
       p.video("a.mp4", 3);
       // Overwrite the middle of the coded data, leaving the container's index intact.
       std::string bytes = read_file(p / "Videos" / "a.mp4");
       for (std::size_t i = bytes.size() / 8; i < bytes.size() / 2; i += 7) bytes[i] = '\x5a';
       write_file(p / "Videos" / "a.mp4", bytes);
     },
     Outcome::either, "a.mp4", false, 120},
    {"AudioOnlyFile",
     [](const Project& p) {
       usual(p);
       p.workbook(R"([["FILENAME"], ["a.m4a", 0, 1]])");
       sh("ffmpeg -v error -y -f lavfi -i sine=f=440:r=44100:d=2 -c:a aac " +
          shell_quote((p / "Videos" / "a.m4a").string()));
     },
     Outcome::runs, "a.m4a", false, 180},

    // Spreadsheets.
    {"RenamedCsv",
     [](const Project& p) {
       usual(p);
       write_file(p / "video_data.xlsx", "FILENAME,START,END\na.mp4,0,1\n");
     },
     Outcome::fails, "video_data.xlsx", true, 20},
    {"ZipOfSomethingElse",
     [](const Project& p) {
       usual(p);
       write_file(p / "notes.txt", "a.mp4 0 1\n");
       sh("cd " + shell_quote(p.dir().string()) + " && rm -f video_data.xlsx && " +
          "zip -q video_data.xlsx notes.txt");
     },
     Outcome::fails, "video_data.xlsx", true, 20},
    {"ZipBombThatSaysItsSize",
     [](const Project& p) {
       usual(p);
       python_file(p, zip_bomb_script("size"), p / "video_data.xlsx");
     },
     Outcome::fails, "video_data.xlsx", true, 20},
    {"ZipBombThatLiesAboutItsSize",
     [](const Project& p) {
       usual(p);
       python_file(p, zip_bomb_script("1000"), p / "video_data.xlsx");
     },
     Outcome::fails, "video_data.xlsx", true, 30},
    {"SheetWithEntityExpansion",
     [](const Project& p) {
       usual(p);
       std::string entities = "'<!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\">";
       for (char e = 'b'; e <= 'j'; ++e) {
         const std::string prev(1, static_cast<char>(e - 1));
         entities += "<!ENTITY " + std::string(1, e) + " \"";
         for (int i = 0; i < 10; ++i) entities += "&" + prev + ";";
         entities += "\">";
       }
       entities +=
           "]><worksheet ' + NS + '><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>"
           "<t>&j;</t></is></c></row></sheetData></worksheet>'";
       python_file(p, sheet_script(entities), p / "video_data.xlsx");
     },
     Outcome::fails, "video_data.xlsx", true, 20},
    {"SheetNamingAnExternalEntity",
     [](const Project& p) {
       usual(p);
       python_file(p,
                   sheet_script("'<!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                "<worksheet ' + NS + '><sheetData><row r=\"1\"><c r=\"A1\" "
                                "t=\"inlineStr\"><is><t>&x;</t></is></c></row></sheetData>"
                                "</worksheet>'"),
                   p / "video_data.xlsx");
     },
     Outcome::fails, "video_data.xlsx", true, 20},
    {"HundredThousandRowsOfMissingVideos",
     [](const Project& p) {
       usual(p);
       p.workbook(R"([["FILENAME"]] + [["v%06d.mp4" % i, 0, 1] for i in range(100000)])");
     },
     Outcome::fails, "v000000.mp4", false, 30},
    {"CellOfMegabytes",
     [](const Project& p) {
       usual(p);
       // A caption of 8 MB beside a video that is missing: read, then refused for the video.
       p.workbook(R"([["FILENAME"], ["missing.mp4", 0, 1, "caption " * 1000000]])");
     },
     Outcome::fails, "missing.mp4", false, 30},

    // Options.
    {"YamlNestedThousandsDeepInFlow",
     [](const Project& p) {
       usual(p);
       p.options("clip_length: " + std::string(5000, '[') + std::string(5000, ']') + "\n");
     },
     Outcome::fails, "options.yaml", true, 20},
    {"YamlNestedThousandsDeepInBlocks",
     [](const Project& p) {
       usual(p);
       std::string yaml;
       for (int depth = 0; depth < 1500; ++depth) yaml += std::string(depth, ' ') + "a:\n";
       p.options(yaml);
     },
     Outcome::fails, "options.yaml", true, 20},
    {"OptionsFileOfMegabytes",
     [](const Project& p) {
       usual(p);
       std::string yaml = "clip_selection_method: manual\n";
       while (yaml.size() < (16u << 20)) yaml += "# " + std::string(100, 'x') + "\n";
       p.options(yaml);
     },
     Outcome::fails, "options.yaml", true, 20},
    {"OptionsFileOfMegabytesWithinTheBound",
     [](const Project& p) {
       usual(p);
       // Some 3 MB of comments around sound options: read, then the workbook is missing.
       std::string yaml = "clip_selection_method: manual\nvideo_data_file: absent.xlsx\n";
       while (yaml.size() < (3u << 20)) yaml += "# " + std::string(100, 'x') + "\n";
       p.options(yaml);
     },
     Outcome::fails, "absent.xlsx", true, 30},

    // Where the recap goes.
    {"OutputFolderMissing",
     [](const Project& p) {
       usual(p);
       p.video("a.mp4", 2);
       p.options("clip_selection_method: manual\noutput_file: no/such/folder/recap.mp4\n");
     },
     Outcome::fails, "no/such/folder", true, 20},
    {"OutputFolderIsAFile",
     [](const Project& p) {
       usual(p);
       p.video("a.mp4", 2);
       write_file(p / "out", "a file, not a folder\n");
       p.options("clip_selection_method: manual\noutput_file: out/recap.mp4\n");
     },
     Outcome::fails, "out", true, 20},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// A folder that cannot be written: read-only by its mode for a user, a read-only mount for
// root (whom modes do not stop). Refused before any clip is cut.
TEST(HostileOutput, UnwritableFolderIsReportedBeforeAnyClipIsCut) {
  Project p;
  usual(p);
  p.video("a.mp4", 2);
  const fs::path locked = p / "locked";
  fs::create_directories(locked);
  bool mounted = false;
  if (geteuid() == 0) {
    if (mount("recap-test", locked.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
      GTEST_SKIP() << "running as root, and a read-only folder cannot be mounted here";
    mounted = true;
  } else {
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  }
  p.options("clip_selection_method: manual\noutput_file: locked/recap.mp4\n");
  const RunResult r = run_bounded(p, 60);
  if (mounted) umount(locked.c_str());
  fs::permissions(locked, fs::perms::owner_all);

  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(line_count(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("locked"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Extracting clips..."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace recap::test

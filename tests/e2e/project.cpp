/*
 * Builds a project folder on disk and runs the built program in it. Callers first write the
 * options, workbook, videos and basics, in whatever order they like, then call one of the run
 * methods, which start the program with that folder as its working directory. The files are made
 * by outside tools, ffmpeg and Python, so paths are shell-quoted before they enter a command line.
 * The methods are const because they change only the folder, not the object.
 */
#include "tests/e2e/project.hpp"

#include <sstream>

namespace recap::test {

std::string python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

Project::Project() = default;

void Project::options(const std::string& yaml) const { write_file(dir() / "options.yaml", yaml); }

// `rows` is pasted into a Python for loop, and `extra` follows that loop at top level, so it must
// start unindented. The script stays in the folder, where a count of its files includes it.
void Project::workbook(const std::string& rows, const std::string& name,
                       const std::string& extra) const {
  std::string script =
      "import openpyxl, sys\n"
      "wb = openpyxl.Workbook()\n"
      "ws = wb.active\n"
      "for row in " +
      rows +
      ":\n"
      "    ws.append(row)\n" +
      extra + "\nwb.save(sys.argv[1])\n";
  write_file(dir() / "make_workbook.py", script);
  sh(python() + " " + shell_quote((dir() / "make_workbook.py").string()) + " " +
     shell_quote((dir() / name).string()));
}

void Project::video(const std::string& name, double seconds, const std::string& size, int fps,
                    double hz, double volume, const std::string& colour) const {
  // The parent of the full path is created, so `name` may itself hold a subfolder.
  std::filesystem::create_directories((dir() / "Videos" / name).parent_path());
  std::ostringstream cmd;
  // A source with options of its own ("color=c=red") takes the size after a colon.
  const char* sep = colour.find('=') == std::string::npos ? "=" : ":";
  // "testsrc2" gives testsrc2=s=320x240:r=25:d=4, and "color=c=red" gives
  // color=c=red:s=320x240:r=25:d=4.
  cmd << "ffmpeg -v error -y -f lavfi -i " << colour << sep << "s=" << size << ":r=" << fps
      << ":d=" << seconds;
  if (volume > 0)
    cmd << " -f lavfi -i \"sine=f=" << hz << ":r=44100:d=" << seconds << "\" -af volume=" << volume
        << " -c:a aac";
  cmd << " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -shortest "
      << shell_quote((dir() / "Videos" / name).string());
  sh(cmd.str());
}

void Project::basics() const {
  sh("ffmpeg -v error -y -f lavfi -i color=black:s=1920x1080 -frames:v 1 " +
     shell_quote((dir() / "1920x1080-black.jpg").string()));
  std::filesystem::create_directories(dir() / "Fonts");
  for (const char* f : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"})
    std::filesystem::copy_file(std::filesystem::path("/usr/share/fonts/truetype/liberation") / f,
                               dir() / "Fonts" / f,
                               std::filesystem::copy_options::overwrite_existing);
}

RunResult Project::run(const std::optional<std::string>& input, double timeout) const {
  return test::run({(bin_dir() / "recap").string()}, dir(), input, timeout);
}

RunResult Project::run_with(const std::vector<std::string>& args,
                            const std::optional<std::string>& input, double timeout) const {
  std::vector<std::string> argv{(bin_dir() / "recap").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run(argv, dir(), input, timeout);
}

RunResult Project::run_with_schema(const std::string& schema_yaml) const {
  // The copy gets a folder of its own, while the working directory stays the project's.
  auto bin = dir() / "program";
  std::filesystem::create_directories(bin / "input");
  std::filesystem::copy_file(bin_dir() / "recap", bin / "recap",
                             std::filesystem::copy_options::overwrite_existing);
  write_file(bin / "input" / "schema.yaml", schema_yaml);
  return test::run({(bin / "recap").string()}, dir(), std::string("\n"));
}

}  // namespace recap::test

/*
 * Runs ffprobe and ffmpeg as child processes and turns what they print into values a test can
 * compare. Stream facts arrive as JSON or CSV, loudness as log text, and pictures and sound as raw
 * bytes without a header, so the reader must know the picture size beforehand, from probe_streams
 * or a fixed scale. Other functions make sources whose content is known, and their readers depend
 * on the same layout. Nothing is kept between calls; each one runs the tools again.
 */
#include "tests/e2e/decode.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support/support.hpp"

namespace recap::test {

// Fields of an absent stream keep their defaults. With several streams of one kind, the last one
// listed overwrites the others.
StreamsInfo probe_streams(const std::filesystem::path& video) {
  RunResult r = run(
      {"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", video.string()});
  if (r.status != 0) throw std::runtime_error("ffprobe failed: " + r.err);
  auto j = nlohmann::json::parse(r.out);
  StreamsInfo info;
  // ffprobe writes durations and sample rates as JSON strings but width, height and channels as
  // numbers, hence the mix of conversions.
  info.duration = std::stod(j["format"].value("duration", "0"));
  info.format_name = j["format"].value("format_name", "");
  for (const auto& s : j["streams"]) {
    if (s["codec_type"] == "video") {
      info.has_video = true;
      info.width = s.value("width", 0);
      info.height = s.value("height", 0);
      info.video_codec = s.value("codec_name", "");
      info.pixel_format = s.value("pix_fmt", "");
      // The rate is a fraction: "30000/1001" gives about 29.97. A zero denominator, as in "0/0",
      // gives 0 instead of a division by zero.
      std::string rate = s.value("avg_frame_rate", "0/1");
      auto slash = rate.find('/');
      double den = std::stod(rate.substr(slash + 1));
      info.frame_rate = den > 0 ? std::stod(rate.substr(0, slash)) / den : 0;
    } else if (s["codec_type"] == "audio") {
      info.has_audio = true;
      info.audio_codec = s.value("codec_name", "");
      info.sample_rate = std::stoi(s.value("sample_rate", "0"));
      info.channels = s.value("channels", 0);
    }
  }
  return info;
}

// A missing time becomes -1, which no real chapter start can be confused with. The tags are tested
// first because [] on a const json object requires the key to exist.
std::vector<ChapterInfo> read_chapters(const std::filesystem::path& video) {
  RunResult r = run({"ffprobe", "-v", "error", "-show_chapters", "-of", "json", video.string()});
  if (r.status != 0) throw std::runtime_error("ffprobe failed: " + r.err);
  const auto j = nlohmann::json::parse(r.out);
  std::vector<ChapterInfo> out;
  for (const auto& c : j["chapters"])
    out.push_back({std::stod(c.value("start_time", "-1")), std::stod(c.value("end_time", "-1")),
                   c.contains("tags") ? c["tags"].value("title", "") : ""});
  return out;
}

// Pixels lie row by row, three bytes each: at width 640, (2, 1) starts at byte (640 + 2) * 3 =
// 1926. There is no bounds check, so callers must stay inside the frame.
Rgb Frame::at(int x, int y) const {
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// x1 and y1 are exclusive. Channel means are cut down to whole numbers, and an empty box gives
// black.
Rgb Frame::mean(int x0, int y0, int x1, int y1) const {
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb p = at(x, y);
      r += p.r, g += p.g, b += p.b, ++n;
    }
  if (n == 0) return {};
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

int Frame::count_near(int x0, int y0, int x1, int y1, Rgb c, int tolerance) const {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      Rgb p = at(x, y);
      if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
          std::abs(p.b - c.b) <= tolerance)
        ++n;
    }
  return n;
}

Frame frame_at(const std::filesystem::path& video, double seconds) {
  StreamsInfo info = probe_streams(video);
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", seconds);
  // -ss after -i makes ffmpeg decode from the start and drop pictures up to the time, rather than
  // jump to a keyframe.
  RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-ss", t, "-frames:v", "1",
                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  Frame f;
  f.width = info.width;
  f.height = info.height;
  f.rgb.assign(r.out.begin(), r.out.end());
  // A time past the end can yield no picture without a failing status, so the byte count is
  // checked as well.
  if (r.status != 0 || f.rgb.size() != static_cast<size_t>(f.width) * f.height * 3)
    throw std::runtime_error("cannot take the frame at " + std::string(t) + " s: " + r.err);
  return f;
}

int combed_pixels(const Frame& f, int x0, int y0, int x1, int y1) {
  int n = 0;
  // The first and last rows are left out because each pixel is compared with the rows above and
  // below it.
  for (int y = std::max(y0, 1); y < std::min(y1, f.height - 1); ++y)
    for (int x = x0; x < x1; ++x) {
      int above = f.at(x, y - 1).g, here = f.at(x, y).g, below = f.at(x, y + 1).g;
      // The product is positive only when both neighbours differ in the same direction. With 200
      // between 120 and 130 it is 80 * 70 = 5600, above 3600, and counts; a steady ramp gives a
      // negative product.
      if ((here - above) * (here - below) > 60 * 60) ++n;
    }
  return n;
}

// A pipeline's status is that of its last command, so a missing ffmpeg also ends as false: grep
// finds nothing.
bool has_libx265() {
  return run({"sh", "-c", "ffmpeg -hide_banner -encoders | grep -q libx265"}).status == 0;
}

void hdr_patches(const std::filesystem::path& out, const std::string& transfer,
                 const std::string& patch) {
  const std::string c = "s=" + patch + ":r=25:d=3";
  // setparams labels the RGB patches so that zscale knows what it converts from, and the primaries
  // are changed in linear light before the HDR curve is applied. The picture is three patches
  // wide: "160x270" gives 480x270.
  sh("ffmpeg -v error -y -f lavfi -i 'color=c=red:" + c + "[a];color=c=0x27B33B:" + c +
     "[b];color=c=0xC0C0C0:" + c +
     "[c];[a][b][c]hstack=3' -vf "
     "'format=gbrp,setparams=color_primaries=bt709:color_trc=bt709:colorspace=gbr:range=pc,"
     "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt2020:t=" +
     transfer +
     ":m=bt2020nc:r=limited,format=yuv420p10le' -c:v libx265 -preset ultrafast -x265-params "
     "log-level=error:colorprim=bt2020:transfer=" +
     transfer + ":colormatrix=bt2020nc -color_primaries bt2020 -color_trc " + transfer +
     " -colorspace bt2020nc " + shell_quote(out.string()));
}

// The tone curve needs linear float light, so it sits between the two zscale transfers. The last
// scale names matrix and range explicitly, so the RGB values do not hang on its defaults.
Frame tone_mapped_reference(const std::filesystem::path& hdr) {
  StreamsInfo info = probe_streams(hdr);
  RunResult r = run({"ffmpeg", "-v", "error", "-i", hdr.string(), "-frames:v", "1", "-vf",
                     "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                     "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p,"
                     "scale=in_color_matrix=bt709:in_range=tv,format=rgb24",
                     "-f", "rawvideo", "-"});
  Frame f{info.width, info.height, std::vector<std::uint8_t>(r.out.begin(), r.out.end())};
  if (r.status != 0 || f.rgb.size() != static_cast<size_t>(f.width) * f.height * 3)
    throw std::runtime_error("cannot tone-map " + hdr.string() + ": " + r.err);
  return f;
}

double loudness(const std::filesystem::path& video, double from, double to) {
  char ss[32], tt[32];
  std::snprintf(ss, sizeof ss, "%.3f", from);
  // -t takes a length, not an end time.
  std::snprintf(tt, sizeof tt, "%.3f", to - from);
  RunResult r = run({"ffmpeg", "-nostats", "-hide_banner", "-ss", ss, "-t", tt, "-i",
                     video.string(), "-vn", "-af", "ebur128", "-f", "null", "-"});
  std::smatch m;
  std::regex integrated(R"(I:\s+(-?[0-9.]+|-inf) LUFS)");
  std::string text = r.err;
  std::string last;
  // ebur128 logs running values and then a summary, all on standard error, so the last match is
  // the figure for the whole stretch.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), integrated);
       it != std::sregex_iterator(); ++it)
    last = (*it)[1];
  if (last.empty()) throw std::runtime_error("no loudness measured: " + r.err);
  return last == "-inf" ? -INFINITY : std::stod(last);
}

namespace {
// Ten blocks of 32 px fill the 320 px width exactly, so these two constants can only change
// together.
constexpr int number_bits = 10;  // frame numbers up to 1023
constexpr int bit_px = 32;       // width of one bit's block on the 320 x 240 source
}  // namespace

// Bit 0 is the leftmost block: frame 5, binary 101, has blocks 0 and 2 white. Frame 1024 would
// read as 0 again, so fps times seconds must not exceed 1024.
std::string numbered_frames(int fps, double seconds) {
  return "nullsrc=s=320x240:r=" + std::to_string(fps) + ":d=" + std::to_string(seconds) +
         ",format=yuv420p,geq=lum='if(lt(Y,40)*bitand(floor(N/pow(2,floor(X/" +
         std::to_string(bit_px) + "))),1),235,if(lt(Y,40),16,128))':cb=128:cr=128";
}

std::vector<int> frame_numbers(const std::filesystem::path& video) {
  // Decoded at a quarter of the size: the source's 1440 x 1080 picture sits 240 px in.
  const int w = 480, h = 270;
  RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-vf", "scale=480:270", "-f",
                     "rawvideo", "-pix_fmt", "gray", "-"});
  if (r.status != 0) throw std::runtime_error("cannot decode " + video.string() + ": " + r.err);
  // From source pixels to the reduced picture: 1080 / 240 / 4 = 1.125. Each sample falls
  // mid-block, away from blurred edges: bit 0 at x = 60 + 16 * 1.125 = 78, y = 22 of a band 45
  // rows high.
  const double scale = 1080.0 / 240 / 4;
  std::vector<int> numbers;
  for (size_t at = 0; at + w * h <= r.out.size(); at += w * h) {
    int n = 0;
    for (int b = 0; b < number_bits; ++b) {
      int x = static_cast<int>(60 + (b * bit_px + bit_px / 2) * scale);
      int y = static_cast<int>(20 * scale);
      if (static_cast<unsigned char>(r.out[at + y * w + x]) > 128) n |= 1 << b;
    }
    numbers.push_back(n);
  }
  return numbers;
}

std::vector<double> picture_times(const std::filesystem::path& file, int fps) {
  RunResult start = run({"ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of",
                         "csv=p=0", file.string()});
  // Subtracting the file's start keeps any delay between its earliest stream and the first
  // picture. A raw stream has no start time and counts from 0.
  double origin = start.out.rfind("N/A", 0) == 0 ? 0 : std::atof(start.out.c_str());
  RunResult r = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                     "frame=best_effort_timestamp_time", "-of", "csv=p=0", file.string()});
  std::vector<double> times;
  std::istringstream lines(r.out);
  // A picture without a time stamp gets its index over fps: the third at 25 fps is at 2 / 25 =
  // 0.08 s.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty())
      times.push_back(line.rfind("N/A", 0) == 0 ? static_cast<double>(times.size()) / fps
                                                : std::atof(line.c_str()) - origin);
  return times;
}

// Raw samples carry no time stamps, so the time is counted from the first decoded sample: index
// 24000 is 0.5 s. No decoded sound also gives -1.
double sound_onset(const std::filesystem::path& video) {
  RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-vn", "-ac", "1", "-ar",
                     "48000", "-f", "f32le", "-"});
  size_t n = r.out.size() / sizeof(float);
  std::vector<float> s(n);
  std::memcpy(s.data(), r.out.data(), n * sizeof(float));
  for (size_t i = 0; i < n; ++i)
    if (std::abs(s[i]) > 0.05) return static_cast<double>(i) / 48000;
  return -1;
}

}  // namespace recap::test

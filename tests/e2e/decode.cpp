#include "tests/e2e/decode.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "tests/support/support.hpp"

namespace recap::test {

StreamsInfo probe_streams(const std::filesystem::path& video) {
  RunResult r = run(
      {"ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", video.string()});
  if (r.status != 0) throw std::runtime_error("ffprobe failed: " + r.err);
  auto j = nlohmann::json::parse(r.out);
  StreamsInfo info;
  info.duration = std::stod(j["format"].value("duration", "0"));
  info.format_name = j["format"].value("format_name", "");
  for (const auto& s : j["streams"]) {
    if (s["codec_type"] == "video") {
      info.has_video = true;
      info.width = s.value("width", 0);
      info.height = s.value("height", 0);
      info.video_codec = s.value("codec_name", "");
      info.pixel_format = s.value("pix_fmt", "");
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

Rgb Frame::at(int x, int y) const {
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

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
  RunResult r = run({"ffmpeg", "-v", "error", "-i", video.string(), "-ss", t, "-frames:v", "1",
                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  Frame f;
  f.width = info.width;
  f.height = info.height;
  f.rgb.assign(r.out.begin(), r.out.end());
  if (r.status != 0 || f.rgb.size() != static_cast<size_t>(f.width) * f.height * 3)
    throw std::runtime_error("cannot take the frame at " + std::string(t) + " s: " + r.err);
  return f;
}

double loudness(const std::filesystem::path& video, double from, double to) {
  char ss[32], tt[32];
  std::snprintf(ss, sizeof ss, "%.3f", from);
  std::snprintf(tt, sizeof tt, "%.3f", to - from);
  RunResult r = run({"ffmpeg", "-nostats", "-hide_banner", "-ss", ss, "-t", tt, "-i",
                     video.string(), "-vn", "-af", "ebur128", "-f", "null", "-"});
  std::smatch m;
  std::regex integrated(R"(I:\s+(-?[0-9.]+|-inf) LUFS)");
  std::string text = r.err;
  std::string last;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), integrated);
       it != std::sregex_iterator(); ++it)
    last = (*it)[1];
  if (last.empty()) throw std::runtime_error("no loudness measured: " + r.err);
  return last == "-inf" ? -INFINITY : std::stod(last);
}

}  // namespace recap::test

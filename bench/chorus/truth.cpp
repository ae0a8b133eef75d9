// The truth file written beside each generated song.
#include <cstdio>
#include <sstream>

#include "bench/chorus/song.hpp"

namespace recap::bench {
namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

// The chorus list is derived from the parts by the exact label "chorus", so two choruses in a row
// stay two entries, and a song without any gets an empty array. The form kind is written for
// verse-chorus songs only.
std::string truth_json(const Song& song, const std::string& file) {
  std::ostringstream j;
  j << "{\n  \"file\": " << json_string(file)
    << ",\n  \"kind\": " << json_string(kind_name(song.kind))
    << (song.kind == SongKind::verse_chorus
            ? ",\n  \"form_kind\": " + json_string(form_kind_name(song.form_kind))
            : std::string())
    << ",\n  \"duration\": " << num(song.duration()) << ",\n  \"bpm\": " << num(song.bpm)
    << ",\n  \"key\": " << song.key << ",\n  \"minor\": " << (song.minor ? "true" : "false")
    << ",\n  \"key_up_last\": " << song.key_up_last
    << ",\n  \"description\": " << json_string(song.description) << ",\n  \"parts\": [";
  for (size_t i = 0; i < song.parts.size(); ++i) {
    const auto& p = song.parts[i];
    j << (i ? "," : "") << "\n    {\"label\": " << json_string(p.label)
      << ", \"start\": " << num(p.start) << ", \"end\": " << num(p.end) << "}";
  }
  j << "\n  ],\n  \"choruses\": [";
  // The index cannot decide the comma here as it does above, because the first chorus is rarely
  // the first part.
  bool first = true;
  for (const auto& p : song.parts) {
    if (p.label != "chorus") continue;
    j << (first ? "" : ", ") << "[" << num(p.start) << ", " << num(p.end) << "]";
    first = false;
  }
  j << "]\n}\n";
  return j.str();
}

}  // namespace recap::bench

#include "platform/chorus/parameters.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <variant>

namespace recap::chorus {
namespace {

using Field = std::variant<double Parameters::*, int Parameters::*, std::vector<int> Parameters::*,
                           Method Parameters::*>;

struct Entry {
  ParameterInfo info;
  Field field;
};

const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = {
      {{"method", "families | windows", "which search decides the chorus"}, &Parameters::method},
      {{"pitch_weight", "share 0..1", "fitted on generated songs"}, &Parameters::pitch_weight},
      {{"smooth_beats", "beats", "two bars"}, &Parameters::smooth_beats},
      {{"kept_share", "share 0..1", "literature: relative threshold, top 15 %"},
       &Parameters::kept_share},
      {{"penalty", "similarity", "literature: thumbnailing penalty"}, &Parameters::penalty},
      {{"segment_beats", "beats, comma-separated", "4-20 bars"}, &Parameters::segment_beats},
      {{"min_segment_seconds", "s", "literature: chorus lengths"},
       &Parameters::min_segment_seconds},
      {{"max_segment_seconds", "s", "literature: chorus lengths"},
       &Parameters::max_segment_seconds},
      {{"length_tolerance", "share 0..1", "musical: repeats keep their tempo"},
       &Parameters::length_tolerance},
      {{"reference_seconds", "s", "literature: Goto's family measure"},
       &Parameters::reference_seconds},
      {{"novelty_half_beats", "beats", "two bars"}, &Parameters::novelty_half_beats},
      {{"bar_beats", "beats", "common time"}, &Parameters::bar_beats},
      {{"boundary_z", "standard deviations", "per-song statistic"}, &Parameters::boundary_z},
      {{"null_level", "share 0..1", "per-song statistic (95 %)"}, &Parameters::null_level},
      {{"null_shuffles", "count", "per-song statistic"}, &Parameters::null_shuffles},
      {{"min_tonality", "share 0..1", "calibrated on generated noise"}, &Parameters::min_tonality},
      {{"rise_seconds", "s", "entry detection of the window search"}, &Parameters::rise_seconds},
      {{"min_rise_db", "dB", "entry detection of the window search"}, &Parameters::min_rise_db},
      {{"settle_share", "share 0..1", "entry detection of the window search"},
       &Parameters::settle_share},
  };
  return list;
}

[[noreturn]] void bad(const std::string& name, const std::string& value, const char* expected) {
  throw std::invalid_argument("parameter " + name + ": \"" + value + "\" is not " + expected);
}

double parse_double(const std::string& name, const std::string& value) {
  double v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(v))
    bad(name, value, "a number");
  return v;
}

int parse_int(const std::string& name, const std::string& value) {
  int v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size()) bad(name, value, "a whole number");
  return v;
}

}  // namespace

std::vector<ParameterInfo> parameter_list() {
  std::vector<ParameterInfo> out;
  for (const auto& e : entries()) out.push_back(e.info);
  return out;
}

void set_parameter(Parameters& p, const std::string& name, const std::string& value) {
  for (const auto& e : entries()) {
    if (e.info.name != name) continue;
    if (auto d = std::get_if<double Parameters::*>(&e.field)) {
      p.*(*d) = parse_double(name, value);
    } else if (auto i = std::get_if<int Parameters::*>(&e.field)) {
      int v = parse_int(name, value);
      if (v < 1) bad(name, value, "a whole number of at least 1");
      p.*(*i) = v;
    } else if (auto l = std::get_if<std::vector<int> Parameters::*>(&e.field)) {
      std::vector<int> list;
      size_t at = 0;
      while (at <= value.size()) {
        size_t comma = value.find(',', at);
        if (comma == std::string::npos) comma = value.size();
        int v = parse_int(name, value.substr(at, comma - at));
        if (v < 2) bad(name, value, "a list of whole numbers of at least 2");
        list.push_back(v);
        at = comma + 1;
      }
      p.*(*l) = list;
    } else if (auto m = std::get_if<Method Parameters::*>(&e.field)) {
      if (value == "families")
        p.*(*m) = Method::families;
      else if (value == "windows")
        p.*(*m) = Method::windows;
      else
        bad(name, value, "families or windows");
    }
    return;
  }
  throw std::invalid_argument("unknown parameter \"" + name + "\"");
}

}  // namespace recap::chorus

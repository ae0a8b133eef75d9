/*
 * Ties the text name of each tunable constant to its member of Parameters, so that a tool can list
 * the constants and override one from a string. One table, built on first use, pairs a printable
 * description with a closure that parses a value and stores it. The closure picks its parser, and
 * the description its printer, by the member's own type through the overloads of assign and text.
 * A value that does not parse or fit throws std::invalid_argument before the member is written, so
 * a refused override leaves the parameters as they were.
 */
#include "platform/chorus/parameters.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace recap::chorus {
namespace {

// `expected` completes the sentence "is not ...", so it carries its own article: max_frames given
// 0 reads: parameter max_frames: "0" is not a whole number of at least 1. Being noreturn, it lets
// callers go on after the check as if the value were good.
[[noreturn]] void bad(const std::string& name, const std::string& value, const char* expected) {
  throw std::invalid_argument("parameter " + name + ": \"" + value + "\" is not " + expected);
}

// Uses from_chars because it ignores the locale: the decimal sign is a point on every machine. It
// skips no leading blanks and takes no plus sign, so " 3" and "+3" are refused.
double parse_double(const std::string& name, const std::string& value) {
  double v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  // Three separate refusals: ec covers text without a number (the empty string too) and values out
  // of range; the end pointer covers leftovers, as in "1.5s", where parsing stops at the s;
  // isfinite covers "inf" and "nan", which from_chars accepts as numbers.
  if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(v))
    bad(name, value, "a number");
  return v;
}

// Decimal digits with an optional minus. "8.0" is refused because parsing stops at the point, and
// a number too large for int comes back as an error in ec instead of wrapping. Lower bounds are
// left to the callers, which differ in them.
int parse_int(const std::string& name, const std::string& value) {
  int v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec != std::errc() || end != value.data() + value.size()) bad(name, value, "a whole number");
  return v;
}

// Takes any finite number, negative ones included, since silence_db is one (-60). The ranges
// written in the table's units, such as "share 0..1", are descriptions and are not checked here.
void assign(double& to, const std::string& name, const std::string& value) {
  to = parse_double(name, value);
}

// The int constants are counts, lengths or divisors (smooth_part means 1/N of a window), so zero
// and negatives are refused for all of them alike. The value goes through a local so that `to`
// changes only after the check.
void assign(int& to, const std::string& name, const std::string& value) {
  int v = parse_int(name, value);
  if (v < 1) bad(name, value, "a whole number of at least 1");
  to = v;
}

// Matches the two words exactly, in lower case; "true", "1" and "On" are refused.
void assign(bool& to, const std::string& name, const std::string& value) {
  if (value == "on")
    to = true;
  else if (value == "off")
    to = false;
  else
    bad(name, value, "on or off");
}

// Splits at commas and parses each piece strictly, so a blank after a comma is refused. Order and
// duplicates are kept as given.
void assign(std::vector<int>& to, const std::string& name, const std::string& value) {
  std::vector<int> list;
  size_t at = 0;
  // The bound is <= so that an empty last piece is still parsed, and refused. "16,24" (size 5)
  // reads 16 at 0 and 24 at 3, then at = 6 ends the loop; "16," (size 3) comes round once more
  // with at = 3 and an empty piece. An empty value fails the same way at 0, so the list cannot end
  // up empty.
  while (at <= value.size()) {
    size_t comma = value.find(',', at);
    // The last piece has no comma after it; the end of the text stands in, which also makes the
    // step below pass the size and stop the loop.
    if (comma == std::string::npos) comma = value.size();
    int v = parse_int(name, value.substr(at, comma - at));
    // This message quotes the whole list, while a piece that is no number is quoted alone by
    // parse_int.
    if (v < 2) bad(name, value, "a list of whole numbers of at least 2");
    list.push_back(v);
    at = comma + 1;
  }
  // Replaces the former list, defaults included, and only once every piece has passed.
  to = list;
}

void assign(Method& to, const std::string& name, const std::string& value) {
  if (value == "families")
    to = Method::families;
  else if (value == "windows")
    to = Method::windows;
  else
    bad(name, value, "families or windows");
}

// %g gives six significant digits without trailing zeros: -60.0 prints as "-60", 0.10 as "0.1". A
// default with more digits would be listed rounded. The longest such text, with sign and exponent,
// is well within the buffer.
std::string text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string text(int v) { return std::to_string(v); }

// The same words that assign accepts, so a listed value can be passed back as an override.
std::string text(bool v) { return v ? "on" : "off"; }

// The comma goes before every number but the first, which gives the form assign reads: the default
// segment_beats prints as "16,24,32,48,64,80".
std::string text(const std::vector<int>& v) {
  std::string out;
  for (int x : v) out += (out.empty() ? "" : ",") + std::to_string(x);
  return out;
}

// Anything other than families prints as "windows", so a new enumerator needs a branch here as
// well as in assign.
std::string text(Method m) { return m == Method::families ? "families" : "windows"; }

// A row of the table. It holds no reference to a Parameters object; the one to change is handed to
// `set` at each call.
struct Entry {
  ParameterInfo info;
  std::function<void(Parameters&, const std::string&)> set;
};

// An entry for the constant that `field` picks out of the parameters.
template <class Field>
Entry entry(const char* name, const char* unit, const char* source, Field field) {
  // The closure below keeps its own copy of the name for error messages, independent of the
  // pointer passed in.
  std::string n = name;
  // A fresh default object, read once for the listed value, so the listing follows the
  // initialisers in the header without repeating them.
  Parameters defaults;
  // The same `field` reads the default and later yields the member to write, so the two cannot
  // drift apart. A member type without a matching assign and text fails to compile.
  return {{name, unit, source, text(field(defaults))},
          [n, field](Parameters& p, const std::string& value) { assign(field(p), n, value); }};
}

// The return type must be auto&: plain auto would yield a copy, which the assign overloads cannot
// bind to. `member` may be a dotted path, such as window.max_frames.
#define RECAP_FIELD(member) \
  [](Parameters & p) -> auto& { return p.member; }

// A local static is built at the first call, once even with several threads, and lives to the end
// of the program, so the returned reference stays valid. A constant can be overridden only if it
// has a row here. Names are flat, without a prefix for the window search, so they must be unique
// across both structures: the lookup stops at the first match. Row order is the order of the
// listing.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> list = {
      entry("method", "families | windows", "which search decides the chorus", RECAP_FIELD(method)),
      entry("silence_db", "dB", "generated", RECAP_FIELD(silence_db)),
      entry("quiet_below_peak_db", "dB", "generated", RECAP_FIELD(quiet_below_peak_db)),
      entry("pitch_weight", "share 0..1", "fitted on generated songs", RECAP_FIELD(pitch_weight)),
      entry("smooth_beats", "beats", "two bars", RECAP_FIELD(smooth_beats)),
      entry("kept_share", "share 0..1", "literature: relative threshold, top 15 %",
            RECAP_FIELD(kept_share)),
      entry("penalty", "similarity", "literature: thumbnailing penalty", RECAP_FIELD(penalty)),
      entry("segment_beats", "beats, comma-separated", "4-20 bars", RECAP_FIELD(segment_beats)),
      entry("min_segment_seconds", "s", "literature: chorus lengths",
            RECAP_FIELD(min_segment_seconds)),
      entry("max_segment_seconds", "s", "literature: chorus lengths",
            RECAP_FIELD(max_segment_seconds)),
      entry("length_tolerance", "share 0..1", "musical: repeats keep their tempo",
            RECAP_FIELD(length_tolerance)),
      entry("reference_seconds", "s", "literature: Goto's family measure",
            RECAP_FIELD(reference_seconds)),
      entry("novelty_half_beats", "beats", "two bars", RECAP_FIELD(novelty_half_beats)),
      entry("bar_beats", "beats", "common time", RECAP_FIELD(bar_beats)),
      entry("boundary_z", "standard deviations", "per-song statistic", RECAP_FIELD(boundary_z)),
      entry("null_level", "share 0..1", "per-song statistic (95 %)", RECAP_FIELD(null_level)),
      entry("null_shuffles", "count", "per-song statistic", RECAP_FIELD(null_shuffles)),
      entry("min_tonality", "share 0..1", "calibrated on generated noise",
            RECAP_FIELD(min_tonality)),
      entry("rise_seconds", "s", "generated (the window search's entry)",
            RECAP_FIELD(rise_seconds)),
      entry("min_rise_db", "dB", "generated (the window search's entry)", RECAP_FIELD(min_rise_db)),
      entry("settle_share", "share 0..1", "recordings, step 20", RECAP_FIELD(settle_share)),
      // The window search.
      entry("tempo_min_bpm", "bpm", "musical: song tempi", RECAP_FIELD(window.tempo_min_bpm)),
      entry("tempo_max_bpm", "bpm", "musical: song tempi", RECAP_FIELD(window.tempo_max_bpm)),
      entry("tempo_prior_bpm", "bpm", "musical: the beat tracker's prior",
            RECAP_FIELD(window.tempo_prior_bpm)),
      entry("tempo_prior_octaves", "octaves", "musical: the beat tracker's prior",
            RECAP_FIELD(window.tempo_prior_octaves)),
      entry("hops_per_frame", "hops of 46 ms", "generated", RECAP_FIELD(window.hops_per_frame)),
      entry("max_frames", "frames", "generated", RECAP_FIELD(window.max_frames)),
      entry("novelty_half_seconds", "s", "generated", RECAP_FIELD(window.novelty_half_seconds)),
      entry("window_seconds", "s", "generated", RECAP_FIELD(window.window_seconds)),
      entry("min_lag_seconds", "s", "generated", RECAP_FIELD(window.min_lag_seconds)),
      entry("repeat_similarity", "similarity 0..1", "generated",
            RECAP_FIELD(window.repeat_similarity)),
      entry("min_contrast", "similarity", "generated", RECAP_FIELD(window.min_contrast)),
      entry("min_pitch_match", "correlation", "generated; recordings, step 14",
            RECAP_FIELD(window.min_pitch_match)),
      entry("max_count", "occurrences", "generated", RECAP_FIELD(window.max_count)),
      entry("loudness_weight", "score per dB", "generated", RECAP_FIELD(window.loudness_weight)),
      entry("position_weight", "score", "generated", RECAP_FIELD(window.position_weight)),
      entry("contrast_weight", "score per similarity", "generated",
            RECAP_FIELD(window.contrast_weight)),
      entry("plateau_margin", "score", "generated", RECAP_FIELD(window.plateau_margin)),
      entry("smooth_part", "1/N of a window", "generated", RECAP_FIELD(window.smooth_part)),
      entry("run_part", "1/N of a window", "generated", RECAP_FIELD(window.run_part)),
      entry("run_similarity", "similarity 0..1", "generated; the strophe test, step 46",
            RECAP_FIELD(window.run_similarity)),
      entry("opening_seconds", "s", "generated", RECAP_FIELD(window.opening_seconds)),
      entry("rise_reach", "share of a window", "generated", RECAP_FIELD(window.rise_reach)),
      entry("change_seconds", "s", "generated", RECAP_FIELD(window.change_seconds)),
      entry("phase_seconds", "s", "generated", RECAP_FIELD(window.phase_seconds)),
      entry("bar_snap_share", "share of a bar", "generated", RECAP_FIELD(window.bar_snap_share)),
      entry("phrase_snap", "on | off", "musical: four-bar phrases, step 67",
            RECAP_FIELD(window.phrase_snap)),
      entry("phrase_bars", "bars", "musical: four-bar phrases, step 67",
            RECAP_FIELD(window.phrase_bars)),
      entry("phrase_metre", "on | off", "musical: metre from the accents, step 68",
            RECAP_FIELD(window.phrase_metre)),
      entry("faithful_contrast_weight", "score per similarity", "recordings, step 13",
            RECAP_FIELD(window.faithful_contrast_weight)),
      entry("faithful_margin", "share of top - median", "recordings, step 13",
            RECAP_FIELD(window.faithful_margin)),
      entry("move_min", "s", "recordings, steps 13 and 16", RECAP_FIELD(window.move_min)),
      entry("move_max", "s", "recordings, step 13", RECAP_FIELD(window.move_max)),
      entry("lift_before", "s", "recordings, step 13", RECAP_FIELD(window.lift_before)),
      entry("lift_after", "s", "recordings, step 13", RECAP_FIELD(window.lift_after)),
      entry("lift_brightness", "dB per dB", "recordings, step 13",
            RECAP_FIELD(window.lift_brightness)),
      entry("min_lift_db", "dB", "recordings, steps 13 and 15", RECAP_FIELD(window.min_lift_db)),
      entry("entry_before", "s", "recordings, steps 13 and 18", RECAP_FIELD(window.entry_before)),
      entry("entry_after", "s", "recordings, step 13", RECAP_FIELD(window.entry_after)),
      entry("entry_brightness", "dB per dB", "recordings, step 13",
            RECAP_FIELD(window.entry_brightness)),
      entry("faithful_already", "share of top - median", "recordings, step 14",
            RECAP_FIELD(window.faithful_already)),
      entry("lead_lift_db", "dB", "recordings, step 14", RECAP_FIELD(window.lead_lift_db)),
      entry("lead_reach", "s", "recordings, step 14", RECAP_FIELD(window.lead_reach)),
      entry("larger_lift", "on | off", "recordings, step 18", RECAP_FIELD(window.larger_lift)),
      entry("gate_in_order", "on | off", "recordings, step 19", RECAP_FIELD(window.gate_in_order)),
      entry("judge_at_largest", "on | off", "recordings, step 20",
            RECAP_FIELD(window.judge_at_largest)),
      entry("strophe_split", "on | off", "musical: verse-refrain form, step 46",
            RECAP_FIELD(window.strophe_split)),
      entry("strophe_middle", "share of a strophe", "musical: verse-refrain form, step 46",
            RECAP_FIELD(window.strophe_middle)),
      entry("rise_inside_first", "on | off", "what a file is: cut from a longer one, step 72",
            RECAP_FIELD(window.rise_inside_first)),
      entry("strophe_longest_return", "on | off", "musical: a strophe comes back whole, step 75",
            RECAP_FIELD(window.strophe_longest_return)),
      entry("refrain_on_phrase", "on | off", "musical: whole phrases of verse and refrain, step 76",
            RECAP_FIELD(window.refrain_on_phrase)),
      entry("strophe_in_phrase", "on | off", "musical: an introduction of a phrase, step 77",
            RECAP_FIELD(window.strophe_in_phrase)),
      entry("bar_at_sound", "on | off", "musical: half a beat, step 80",
            RECAP_FIELD(window.bar_at_sound)),
      entry("lift_inside", "on | off", "what a file is: cut from a longer one, step 85",
            RECAP_FIELD(window.lift_inside)),
      entry("open_at_level", "on | off", "what a file is: cut inside its chorus, step 90",
            RECAP_FIELD(window.open_at_level)),
      entry("section_boundary_z", "standard deviations", "generated (picture only)",
            RECAP_FIELD(window.section_boundary_z)),
      entry("section_gap_seconds", "s", "generated (picture only)",
            RECAP_FIELD(window.section_gap_seconds)),
      entry("group_similarity", "similarity 0..1", "generated (picture only)",
            RECAP_FIELD(window.group_similarity)),
      entry("group_half_seconds", "s", "generated (picture only)",
            RECAP_FIELD(window.group_half_seconds)),
      entry("group_min_seconds", "s", "generated (picture only)",
            RECAP_FIELD(window.group_min_seconds)),
      entry("group_min_similarity", "similarity 0..1", "generated (picture only)",
            RECAP_FIELD(window.group_min_similarity)),
      entry("group_min_contrast", "similarity", "generated (picture only)",
            RECAP_FIELD(window.group_min_contrast)),
      entry("group_loudness_weight", "score per dB", "generated (picture only)",
            RECAP_FIELD(window.group_loudness_weight)),
      entry("group_position_weight", "score", "generated (picture only)",
            RECAP_FIELD(window.group_position_weight)),
      entry("group_contrast_weight", "score per similarity", "generated (picture only)",
            RECAP_FIELD(window.group_contrast_weight)),
  };
  return list;
}

#undef RECAP_FIELD

}  // namespace

// Returns copies of the descriptions. Their values are the built-in defaults, whatever overrides
// have been applied to a Parameters object.
std::vector<ParameterInfo> parameter_list() {
  std::vector<ParameterInfo> out;
  for (const auto& e : entries()) out.push_back(e.info);
  return out;
}

// Looks the name up by exact match in a linear scan, enough for a table this small. It judges one
// constant by itself; how two relate, such as min_segment_seconds and max_segment_seconds, is not
// looked at. Repeated calls for a name leave the last value.
void set_parameter(Parameters& p, const std::string& name, const std::string& value) {
  for (const auto& e : entries()) {
    if (e.info.name != name) continue;
    // A refusal by the parser passes straight through to the caller, already naming the constant.
    e.set(p, value);
    return;
  }
  // Reached only when no row matched, since a match returns from inside the loop.
  throw std::invalid_argument("unknown parameter \"" + name + "\"");
}

}  // namespace recap::chorus

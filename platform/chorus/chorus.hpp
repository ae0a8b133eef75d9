// Finding where a song's chorus starts, from its sound alone.
//
// The song is cut into short frames of pitch-class (chroma), timbre and loudness features; a
// self-similarity of those frames, compared under small key shifts, shows which stretches
// repeat. Every window of a few seconds is followed along the diagonals to the places where
// it comes back (closer returns are a section's own loop), and scored: returns, loudness,
// lateness in the song, and how much it stands out. The chorus is where that score forms its
// first plateau; its start is put where the rise in loudness as the chorus comes in ends, then on
// the beat where the beat is clear. In a recording the verse comes back together with its
// chorus, so that plateau may begin at the verse: the chorus is then the part of the block
// that comes back most faithfully (the same words) and lifts the sound (louder, brighter). For the
// picture, the song is also split into sections at its changes of texture, and the sections that
// repeat one another are grouped. A second search, on beats with families of repeated segments
// (see finder.hpp), is chosen by Parameters::method; the window search is the default.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/chorus/parameters.hpp"

namespace recap::chorus {

// The finder's own length of a chorus excerpt, in seconds.
inline constexpr double chorus_length = 15.0;

// Sound for analysis: mono samples at `rate` Hz.
struct Sound {
  std::vector<float> samples;
  int rate = 0;
};

// The pulse of a song: a beat every `period` seconds from `phase` on, the first beat of a bar
// at `downbeat`; `clarity` (0..1) says how periodic the onsets are.
struct Beat {
  double period = 0;
  double phase = 0;
  double downbeat = 0;
  double clarity = 0;
  double bpm() const { return period > 0 ? 60.0 / period : 0; }
};

// A stretch of the song between two changes of texture; `group` numbers the sections that
// repeat one another (-1: repeats nothing).
struct Section {
  double start = 0;
  double end = 0;
  int group = -1;
  double loudness = 0;  // dB relative to the loud parts of the song
};

// A set of sections that repeat one another, with the figures it was judged by.
struct Group {
  int id = 0;
  int count = 0;
  double similarity = 0;  // mean similarity of its members to one another
  double contrast = 0;    // how much more alike they are than the song as a whole
  double loudness = 0;    // mean over members, dB relative to the loud parts
  double position = 0;    // mean centre of the members, 0 (start) .. 1 (end)
  double length = 0;      // longest member, seconds
  double tonality = 0;    // share of pitch energy in the three strongest pitch classes
  double score = 0;
  bool qualifies = false;  // long, alike and distinct enough to be called a chorus
};

// Where the chorus was placed: at the first plateau of the window score, or, in a recording
// whose verse comes back together with its chorus, at the first occurrence of the best window
// before that plateau, at the start of the faithful plateau (see RepeatSearch) or at the first
// return of that plateau's best window.
enum class ChorusPlace { plateau, first_occurrence, faithful_plateau, faithful_return, refrain };

// How the start was put at the chorus's entry.
enum class ChorusEntry { rise_in_level, lift_in_sound, change_of_texture };

// Everything the finder looked at, so that its answer can be drawn and explained.
struct Analysis {
  double duration = 0;
  double frame_seconds = 0;                   // spacing of the feature frames
  std::vector<std::array<float, 12>> chroma;  // per frame, unit length (zero when silent)
  std::vector<float> loudness;                // per frame, dB relative to full scale
  std::vector<float> tonality;    // per frame, 0..1: how much of the pitch energy is in chords
  std::vector<float> similarity;  // frames x frames, row-major, key shift 0
  std::vector<float> novelty;     // per frame: how much the texture changes there
  Beat beat;
  std::vector<Section> sections;
  std::vector<Group> groups;
  int chorus_group = -1;
  std::vector<float> repeat_score;         // per frame: how chorus-like the window from there is
  std::vector<double> chorus_occurrences;  // seconds: where the chosen window comes back
  double chorus_edge = 0;  // seconds: where the chorus was placed before finding its entry
  ChorusPlace chorus_place = ChorusPlace::plateau;
  ChorusEntry chorus_entry = ChorusEntry::change_of_texture;
  double chorus_match = 0;           // mean similarity of those returns to the window
  double chorus_contrast = 0;        // how much more alike than the window is to the rest
  double chorus_pitch_match = 0;     // likeness of the returns in pitch alone
  double chorus_repeat_seconds = 0;  // how long the first return stays alike
  double pitch_typical = 0;          // pitch likeness of any two far-apart frames
  // The family search (Method::families): the beats, the best families of repeated segments,
  // the level the best must pass (from the song with its bars shuffled), and each step's
  // reasoning in words.
  std::vector<double> beats;  // seconds
  struct FamilyView {
    double start = 0, end = 0;        // seconds: the segment
    std::vector<double> occurrences;  // seconds: where each occurrence starts
    double measure = 0;
  };
  std::vector<FamilyView> families;  // best first
  // The window search's best windows that qualify, one per place (none inside an earlier one's
  // occurrences), best first, at most five, their scores in `measure`: whether the chorus was
  // among them tells a wrong window from a wrong start.
  std::vector<FamilyView> candidates;
  double null_measure = 0;
  std::vector<std::string> steps;
  std::optional<double> chorus_start;
};

// Analyses decoded sound with the given constants.
Analysis analyze(const Sound& sound, const Parameters& p = {});

// Analyses the sound of the media file at `path`; no value when the file has no audio
// stream. Throws like find_chorus.
std::optional<Analysis> analyze(const std::string& path, const Parameters& p = {});

// The start of the chorus of the media file at `path`, in seconds from its beginning, or
// no value when the file holds no section worth calling a chorus (silence, noise, speech,
// music without repetition) or has no sound at all. Throws NoBackendError when no audio
// decoder at all can be had, MediaError when the file cannot be opened or decoded.
std::optional<double> find_chorus(const std::string& path, const Parameters& p = {});

}  // namespace recap::chorus

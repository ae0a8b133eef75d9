// Generated songs with a known form, for testing and measuring the chorus finder: verse-chorus
// songs in many forms, tempi, keys and sounds, and pieces with no chorus at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace recap::bench {

enum class SongKind {
  verse_chorus,      // a pop form with a chorus that comes back
  through_composed,  // music that never repeats a section
  speech,            // a voice talking: pitched, formants, no music
  noise,             // steady or slowly changing noise
  silence,
};

// How a verse-chorus song is built. `classic` is the first generator: its own eight forms, every
// repeat with a few notes of its own and harmony only in later choruses. In every other kind each
// section plays the same notes, harmony and fills every time it comes back (only the timing and
// velocity are played afresh), so a repeated verse+chorus block is one repeated piece of music:
//   block       as many verses as choruses, so counting returns cannot tell the chorus
//   prechorus   verse, a rising pre-chorus, chorus, the block repeated the same
//   double      every chorus sung twice in a row
//   lastdouble  a bridge, then the last chorus doubled
//   keyup       the last chorus a whole step (now and then a half step) higher
//   flat        a block form at one level and with one band throughout, like a rendered score
enum class FormKind { classic, block, prechorus, double_chorus, last_double, key_up, flat };

// One stretch of the song's form: "intro", "verse", "pre", "chorus", "bridge", "outro", or
// "part", "speech", "noise", "silence" for pieces without a chorus.
struct Part {
  std::string label;
  double start = 0;
  double end = 0;
};

struct SongOptions {
  SongKind kind = SongKind::verse_chorus;
  FormKind form_kind = FormKind::classic;  // for verse-chorus songs
  uint64_t seed = 1;
  int rate = 22050;
  // Optional form as (label, bars) pairs; empty: a random pop form.
  std::vector<std::pair<std::string, int>> form;
  double bpm = 0;        // 0: random, 70..160
  int key_up_last = -1;  // semitones the last chorus rises; -1: random
  double seconds = 0;    // length of a piece without a chorus; 0: random
};

struct Song {
  SongKind kind = SongKind::verse_chorus;
  FormKind form_kind = FormKind::classic;
  double bpm = 0;
  int key = 0;
  bool minor = false;
  int key_up_last = 0;
  std::string description;  // instruments and form, for the truth file
  std::vector<Part> parts;
  std::vector<float> samples;
  int rate = 0;
  double duration() const { return rate ? double(samples.size()) / rate : 0; }
  bool has_chorus() const;
};

Song make_song(const SongOptions& options);

// The name of a kind as the truth files write it.
std::string kind_name(SongKind kind);

// The name of a form kind as options and truth files write it ("classic", "block", "prechorus",
// "double", "lastdouble", "keyup", "flat"), and back; false for an unknown name.
std::string form_kind_name(FormKind kind);
bool form_kind_from_name(const std::string& name, FormKind& kind);

// The truth file of a song: JSON with its form and the stretches that are chorus.
std::string truth_json(const Song& song, const std::string& file);

// Pieces without music, kept apart from the song renderer.
Song make_speech(uint64_t seed, int rate, double seconds);
Song make_noise(uint64_t seed, int rate, double seconds);
Song make_silence(uint64_t seed, int rate, double seconds);

}  // namespace recap::bench

// The finder on whole files: generated songs with an obvious chorus, pieces without one,
// files without sound or not there at all, and the chorus-find tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "bench/chorus/song.hpp"
#include "bench/chorus/synth.hpp"
#include "platform/chorus/chorus.hpp"
#include "platform/chorus/decode.hpp"
#include "platform/chorus/features.hpp"
#include "platform/error.hpp"
#include "tests/support/support.hpp"

namespace recap::chorus {
namespace {

using bench::SongKind;
using bench::SongOptions;

// Generated songs are rendered at the analysis rate to keep the tests fast.
constexpr int rate = 11025;

std::string write_song(const test::TempDir& dir, const std::string& name, const bench::Song& s) {
  auto path = (dir / name).string();
  bench::write_wav(path, s.samples, s.rate);
  return path;
}

// Verse, chorus, verse and a chorus sung twice, at 120 bpm: the song several tests look into.
bench::Song verse_chorus_song() {
  SongOptions o;
  o.seed = 3;
  o.rate = rate;
  o.bpm = 120;
  o.form = {{"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"chorus", 8}};
  return bench::make_song(o);
}

bool near_a_chorus_start(double t, const bench::Song& s) {
  for (const auto& p : s.parts)
    if (p.label == "chorus" && std::abs(p.start - t) <= 2.0) return true;
  return false;
}

// The song analysed as built and with the rule `rule` turned off; each must answer.
void with_and_without(const bench::Song& song, const char* rule, Analysis& on, Analysis& off) {
  const Sound sound{song.samples, song.rate};
  on = analyze(sound);
  ASSERT_TRUE(on.chorus_start.has_value());
  Parameters p;
  set_parameter(p, rule, "off");
  off = analyze(sound, p);
  ASSERT_TRUE(off.chorus_start.has_value());
}

struct SongCase {
  const char* name;
  uint64_t seed;
  double bpm;
  int key_up_last;
  std::vector<std::pair<std::string, int>> form;
};

TEST(FindChorus, FindsTheChorusOfGeneratedSongs) {
  const std::vector<SongCase> cases = {
      {"verse first",
       3,
       120,
       0,
       {{"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"chorus", 8}}},
      {"intro and bridge",
       11,
       96,
       0,
       {{"intro", 4},
        {"verse", 8},
        {"chorus", 8},
        {"verse", 8},
        {"chorus", 8},
        {"bridge", 8},
        {"chorus", 8}}},
      {"last chorus a tone up",
       5,
       132,
       2,
       {{"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"chorus", 8}}},
      {"starts with the chorus",
       8,
       110,
       0,
       {{"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SongOptions o;
    o.seed = c.seed;
    o.rate = rate;
    o.bpm = c.bpm;
    o.key_up_last = c.key_up_last;
    o.form = c.form;
    auto song = bench::make_song(o);
    auto found = find_chorus(write_song(dir, std::string(c.name) + ".wav", song));
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(near_a_chorus_start(*found, song)) << "answered " << *found;
  }
}

TEST(Analyze, DescribesWhatTheAnswerRestsOn) {
  auto song = verse_chorus_song();
  Analysis a = analyze(Sound{song.samples, song.rate});
  ASSERT_TRUE(a.chorus_start.has_value());
  EXPECT_NEAR(a.duration, song.duration(), 0.01);
  size_t n = a.chroma.size();
  EXPECT_NEAR(double(n) * a.frame_seconds, a.duration, 1.0);
  EXPECT_EQ(a.loudness.size(), n);
  EXPECT_EQ(a.novelty.size(), n);
  EXPECT_EQ(a.repeat_score.size(), n);
  EXPECT_EQ(a.similarity.size(), n * n);
  EXPECT_NEAR(a.beat.bpm(), 120, 1.5);
  // The sections tile the song; the chosen window (10 s) returns, each time mostly inside a
  // chorus.
  ASSERT_FALSE(a.sections.empty());
  EXPECT_EQ(a.sections.front().start, 0);
  for (size_t k = 1; k < a.sections.size(); ++k)
    EXPECT_EQ(a.sections[k].start, a.sections[k - 1].end);
  EXPECT_NEAR(a.sections.back().end, a.duration, 1.0);
  ASSERT_GE(a.chorus_occurrences.size(), 2u);
  for (double t : a.chorus_occurrences) {
    bool in_chorus = false;
    for (const auto& p : song.parts)
      in_chorus |= p.label == "chorus" && p.start - 5 <= t && t < p.end;
    EXPECT_TRUE(in_chorus) << t;
  }
}

// A strophe of verse and refrain at one level that comes back whole, as a song rendered from a
// score does: every window of it returns as well as any other, so the score's plateau opens the
// song, or begins inside an introduction of one phrase, where a window already holds mostly verse.
// The refrain is the later part of the strophe; without the rule named the answer misses it (the
// verse, or the intro).
TEST(FindChorus, AStropheThatComesBackWholeIsAnsweredAtItsRefrain) {
  struct Case {
    const char* rule;  // turned off, the answer misses the chorus
    uint64_t seed;
    double bpm;
    std::vector<std::pair<std::string, int>> form;
  };
  const std::vector<std::pair<std::string, int>> strophes = {
      {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}};
  auto after_intro = strophes;
  after_intro.insert(after_intro.begin(), {"intro", 4});
  after_intro.push_back({"outro", 4});
  const std::vector<Case> cases = {
      {"strophe_split", 6000, 110, strophes},
      {"strophe_in_phrase", 6008, 96, after_intro},
      {"strophe_in_phrase", 6011, 110, after_intro},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ", seed " + std::to_string(c.seed));
    SongOptions o;
    o.seed = c.seed;
    o.rate = 22050;
    o.bpm = c.bpm;
    o.form_kind = bench::FormKind::flat;
    o.form = c.form;
    auto song = bench::make_song(o);
    Analysis a, plain;
    ASSERT_NO_FATAL_FAILURE(with_and_without(song, c.rule, a, plain));
    EXPECT_EQ(a.chorus_place, ChorusPlace::refrain);
    EXPECT_TRUE(near_a_chorus_start(*a.chorus_start, song)) << "answered " << *a.chorus_start;
    EXPECT_FALSE(near_a_chorus_start(*plain.chorus_start, song))
        << "answered " << *plain.chorus_start;
  }
}

// A song that begins on a bar line has that line estimated a little before its first note (the
// downbeat is placed on frames of about 0.37 s). The phrase grid still begins there, not a bar
// later, so a chorus that comes in on a change of texture is snapped to its own phrase line. Seed
// 72033 (80 bpm, intro 4, verse 8, pre-chorus 8, chorus 8 bars) has its downbeat 0.12 s before
// the first note.
TEST(FindChorus, ThePhraseGridBeginsOnTheBarLineTheSongBeginsOn) {
  SongOptions o;
  o.seed = 72033;
  auto song = bench::make_song(o);
  Analysis a, late;
  ASSERT_NO_FATAL_FAILURE(with_and_without(song, "bar_at_sound", a, late));
  EXPECT_EQ(a.chorus_entry, ChorusEntry::change_of_texture);
  EXPECT_TRUE(near_a_chorus_start(*a.chorus_start, song)) << "answered " << *a.chorus_start;
  EXPECT_FALSE(near_a_chorus_start(*late.chorus_start, song)) << "answered " << *late.chorus_start;
}

// A song that opens cold on its chorus, at full level from its first sample, looks like a copy
// cut inside the chorus: nothing before the file can be heard, so the entry is the first sound,
// not a rise a few seconds into the chorus. Seed 72030 opens with eight bars of chorus at 122 bpm.
TEST(FindChorus, AFileThatOpensAtItsChorussLevelOpensWithItsChorus) {
  SongOptions o;
  o.seed = 72030;
  auto song = bench::make_song(o);
  ASSERT_EQ(song.parts.front().label, "chorus");
  Analysis a, plain;
  ASSERT_NO_FATAL_FAILURE(with_and_without(song, "open_at_level", a, plain));
  EXPECT_TRUE(near_a_chorus_start(*a.chorus_start, song)) << "answered " << *a.chorus_start;
  EXPECT_FALSE(near_a_chorus_start(*plain.chorus_start, song))
      << "answered " << *plain.chorus_start;
}

// The window search takes its constants from the parameters: its frames, its windows and its
// gates answer to the values set by name.
TEST(Analyze, TheWindowSearchReadsItsConstantsFromTheParameters) {
  auto song = verse_chorus_song();
  const Sound sound{song.samples, song.rate};
  Analysis plain = analyze(sound);
  ASSERT_TRUE(plain.chorus_start.has_value());

  Parameters p;
  set_parameter(p, "hops_per_frame", "16");
  Analysis coarse = analyze(sound, p);
  EXPECT_NEAR(coarse.frame_seconds, 2 * plain.frame_seconds, 1e-9);

  // No window's returns are alike in pitch above a correlation of 1: no chorus.
  p = {};
  set_parameter(p, "min_pitch_match", "1.01");
  EXPECT_FALSE(analyze(sound, p).chorus_start.has_value());

  // A window longer than half the song has no room to come back.
  p = {};
  set_parameter(p, "window_seconds", std::to_string(song.duration() / 2 + 1));
  EXPECT_FALSE(analyze(sound, p).chorus_start.has_value());
}

// The picture names the chorus group after the chosen clip: the group whose sections fill most
// of it. Seed 3000 is the benchmark's first song of seed 3 (the README's picture), whose
// chosen start lies a moment before the boundary into its chorus section.
TEST(Analyze, TheChorusGroupIsTheOneThatFillsTheClip) {
  SongOptions o;
  o.seed = 3000;
  o.rate = 22050;
  auto song = bench::make_song(o);
  test::TempDir dir;
  auto a = analyze(write_song(dir, "song.wav", song));
  ASSERT_TRUE(a && a->chorus_start);
  const double from = *a->chorus_start, to = from + chorus_length;
  std::map<int, double> filled;  // group (-1: none) -> seconds of the clip
  for (const auto& sec : a->sections)
    filled[sec.group] += std::max(0.0, std::min(to, sec.end) - std::max(from, sec.start));
  ASSERT_GE(a->chorus_group, 0);
  for (const auto& [group, seconds] : filled)
    EXPECT_LE(seconds, filled[a->chorus_group]) << "group " << group << " fills more of the clip";
}

TEST(FindChorus, NoChorusInSilenceNoiseOrSpeech) {
  test::TempDir dir;
  struct Case {
    const char* name;
    SongKind kind;
    uint64_t seed;
  };
  for (Case c : {Case{"silence", SongKind::silence, 1}, Case{"hiss", SongKind::silence, 4},
                 Case{"noise", SongKind::noise, 2}, Case{"swept noise", SongKind::noise, 5},
                 Case{"speech", SongKind::speech, 3}}) {
    SCOPED_TRACE(c.name);
    SongOptions o;
    o.kind = c.kind;
    o.seed = c.seed;
    o.rate = rate;
    o.seconds = 45;
    auto song = bench::make_song(o);
    EXPECT_FALSE(find_chorus(write_song(dir, std::string(c.name) + ".wav", song)).has_value());
  }
}

TEST(FindChorus, NoChorusInAPieceThatNeverRepeats) {
  test::TempDir dir;
  SongOptions o;
  o.kind = SongKind::through_composed;
  o.seed = 6;
  o.rate = rate;
  o.bpm = 100;
  o.seconds = 80;
  auto song = bench::make_song(o);
  EXPECT_FALSE(find_chorus(write_song(dir, "through.wav", song)).has_value());
}

TEST(FindChorus, AFileWithoutSoundHasNoChorus) {
  test::TempDir dir;
  auto path = dir / "picture only.mp4";
  test::sh("ffmpeg -v error -f lavfi -i color=c=red:s=64x64:d=1 -c:v mpeg4 " +
           test::shell_quote(path.string()));
  EXPECT_FALSE(find_chorus(path.string()).has_value());
}

TEST(FindChorus, AMissingOrDamagedFileIsAMediaErrorNamingIt) {
  test::TempDir dir;
  test::write_file(dir / "junk.mp4", "this is not a video");
  for (auto name : {"absent.mp4", "junk.mp4"}) {
    SCOPED_TRACE(name);
    auto path = (dir / name).string();
    try {
      find_chorus(path);
      FAIL() << "no error";
    } catch (const MediaError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST(Decode, MixesCompressedStereoToMonoAtTheAnalysisRate) {
  test::TempDir dir;
  auto path = dir / "tone.m4a";
  // Three seconds: a tone on the left, silence on the right.
  test::sh(
      "ffmpeg -v error -f lavfi -i sine=f=440:r=44100:d=3 -af \"pan=stereo|c0=c0|c1=0*c0\" "
      "-c:a aac " +
      test::shell_quote(path.string()));
  auto s = decode_sound(path.string(), analysis_rate);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->rate, analysis_rate);
  EXPECT_NEAR(double(s->samples.size()) / analysis_rate, 3.0, 0.1);
  double sum = 0;
  for (float v : s->samples) sum += double(v) * v;
  EXPECT_GT(std::sqrt(sum / double(s->samples.size())), 0.05);
}

TEST(Decode, SoundThatStartsLateKeepsItsPlaceInTheFile) {
  test::TempDir dir;
  auto path = dir / "late.mkv";
  // A picture from 0 s, a one-second tone from 2 s.
  test::sh(
      "ffmpeg -v error -f lavfi -i color=c=red:s=64x64:r=10:d=3 -itsoffset 2 -f lavfi -i "
      "sine=f=440:r=22050:d=1 -map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le " +
      test::shell_quote(path.string()));
  auto s = decode_sound(path.string(), analysis_rate);
  ASSERT_TRUE(s.has_value());
  auto rms = [&](double from, double to) {
    double sum = 0;
    size_t a = size_t(from * analysis_rate),
           b = std::min(s->samples.size(), size_t(to * analysis_rate));
    for (size_t i = a; i < b; ++i) sum += double(s->samples[i]) * s->samples[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
  };
  EXPECT_NEAR(double(s->samples.size()) / analysis_rate, 3.0, 0.1);
  EXPECT_LT(rms(0.1, 1.8), 1e-3);
  EXPECT_GT(rms(2.2, 2.8), 0.05);
}

TEST(Decode, EncodedCopyGivesTheSameAnswer) {
  test::TempDir dir;
  auto song = verse_chorus_song();
  auto wav = write_song(dir, "song.wav", song);
  auto mp3 = (dir / "song.mp3").string();
  test::sh("ffmpeg -v error -i " + test::shell_quote(wav) + " -c:a libmp3lame -b:a 96k " +
           test::shell_quote(mp3));
  auto a = find_chorus(wav), b = find_chorus(mp3);
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(*a, *b, 0.5);
}

TEST(ChorusFindTool, PrintsTheStartOrNoneAndReportsErrors) {
  test::TempDir dir;
  SongOptions o;
  o.kind = SongKind::silence;
  o.rate = rate;
  o.seconds = 10;
  // A relative name with a colon must not be taken for a protocol.
  write_song(dir, "a: quiet.wav", bench::make_song(o));
  auto tool = (test::bin_dir() / "chorus-find").string();
  auto quiet = test::run({tool, "a: quiet.wav"}, dir.path());
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "none\n");

  o.kind = SongKind::verse_chorus;
  o.seed = 3;
  o.bpm = 120;
  o.form = {{"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"chorus", 8}};
  write_song(dir, "song.wav", bench::make_song(o));
  auto song = test::run({tool, "song.wav"}, dir.path());
  EXPECT_EQ(song.status, 0) << song.err;
  EXPECT_NE(song.out.find('.'), std::string::npos) << song.out;
  EXPECT_NO_THROW(std::stod(song.out));

  auto missing = test::run({tool, "missing.wav"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("MediaError"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("missing.wav"), std::string::npos) << missing.err;
}

TEST(ChorusFindTool, SetsAConstantByNameAndRefusesWhatItCannotSet) {
  test::TempDir dir;
  SongOptions o;
  o.kind = SongKind::silence;
  o.rate = rate;
  o.seconds = 10;
  write_song(dir, "quiet.wav", bench::make_song(o));
  auto tool = (test::bin_dir() / "chorus-find").string();
  auto families = test::run({tool, "--param", "method=families", "quiet.wav"}, dir.path());
  EXPECT_EQ(families.status, 0) << families.err;
  EXPECT_EQ(families.out, "none\n");
  struct Bad {
    std::string setting, said;
  };
  for (const Bad& b : {Bad{"no_such=1", "unknown parameter \"no_such\""},
                       Bad{"kept_share", "NAME=VALUE"}, Bad{"kept_share=much", "a number"}}) {
    SCOPED_TRACE(b.setting);
    auto r = test::run({tool, "--param", b.setting, "quiet.wav"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(b.said), std::string::npos) << r.err;
  }
  auto list = test::run({tool, "--parameters"}, dir.path());
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("kept_share"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace recap::chorus

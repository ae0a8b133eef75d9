// The song generator the finder is measured on: each form kind has the shape it promises, the
// truth lists exactly the chorus parts, and repeated sections of the newer kinds play the same
// notes each time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/chorus/song.hpp"

namespace recap {
namespace {

using bench::FormKind;
using bench::Part;
using bench::Song;
using bench::SongOptions;

constexpr int rate = 8000;

std::vector<std::string> labels(const Song& s) {
  std::vector<std::string> out;
  for (const auto& p : s.parts) out.push_back(p.label);
  return out;
}

std::vector<const Part*> parts_named(const Song& s, const std::string& label) {
  std::vector<const Part*> out;
  for (const auto& p : s.parts)
    if (p.label == label) out.push_back(&p);
  return out;
}

TEST(Songs, EachFormKindHasItsShape) {
  struct Case {
    FormKind kind;
    const char* name;
  };
  const Case cases[] = {
      {FormKind::classic, "classic"},
      {FormKind::block, "block"},
      {FormKind::prechorus, "prechorus"},
      {FormKind::double_chorus, "double"},
      {FormKind::last_double, "lastdouble"},
      {FormKind::key_up, "keyup"},
      {FormKind::flat, "flat"},
  };
  for (const auto& c : cases) {
    FormKind back;
    ASSERT_TRUE(bench::form_kind_from_name(c.name, back));
    EXPECT_EQ(back, c.kind);
    EXPECT_EQ(bench::form_kind_name(c.kind), c.name);
    for (uint64_t seed : {5, 6, 7}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      SongOptions o;
      o.form_kind = c.kind;
      o.seed = seed;
      o.rate = 2000;  // only the form is looked at here
      Song s = bench::make_song(o);
      ASSERT_FALSE(s.parts.empty());
      EXPECT_EQ(s.parts.front().start, 0);
      for (size_t i = 1; i < s.parts.size(); ++i)
        EXPECT_DOUBLE_EQ(s.parts[i].start, s.parts[i - 1].end);
      EXPECT_LE(s.parts.back().end, s.duration());
      EXPECT_GT(s.parts.back().end, s.duration() - 3);

      auto l = labels(s);
      auto count = [&](const char* label) { return std::count(l.begin(), l.end(), label); };
      std::vector<size_t> at;  // where the choruses are
      for (size_t i = 0; i < l.size(); ++i)
        if (l[i] == "chorus") at.push_back(i);
      ASSERT_GE(at.size(), 2u);
      switch (c.kind) {
        case FormKind::block:
        case FormKind::flat:
          EXPECT_EQ(count("verse"), count("chorus"));
          EXPECT_EQ(count("pre"), 0);
          break;
        case FormKind::prechorus:
          // Every verse leads through a pre-chorus into a chorus.
          for (size_t i = 0; i < l.size(); ++i)
            if (l[i] == "verse") {
              ASSERT_LT(i + 2, l.size());
              EXPECT_EQ(l[i + 1], "pre");
              EXPECT_EQ(l[i + 2], "chorus");
            }
          break;
        case FormKind::double_chorus:
          for (size_t i : at)
            EXPECT_TRUE(l[i - 1] == "chorus" || (i + 1 < l.size() && l[i + 1] == "chorus")) << i;
          break;
        case FormKind::last_double:
          EXPECT_EQ(l[at.back() - 1], "chorus");
          EXPECT_EQ(l[at.back() - 2], "bridge");
          break;
        case FormKind::key_up:
          EXPECT_TRUE(s.key_up_last == 1 || s.key_up_last == 2) << s.key_up_last;
          break;
        case FormKind::classic:
          break;
      }
      if (c.kind != FormKind::classic && c.kind != FormKind::key_up) {
        EXPECT_EQ(s.key_up_last, 0);
      }

      // The truth file lists the chorus parts, and only those, as its choruses.
      std::string truth = bench::truth_json(s, "song.wav");
      EXPECT_NE(truth.find("\"form_kind\": \"" + std::string(c.name) + "\""), std::string::npos);
      std::string choruses = truth.substr(truth.find("\"choruses\""));
      EXPECT_EQ(size_t(std::count(choruses.begin(), choruses.end(), '[')), at.size() + 1)
          << choruses;
    }
  }
}

// Pieces without a chorus say so in their truth, and their parts stay inside the sound.
TEST(Songs, PiecesWithoutAChorusHaveNone) {
  for (auto kind : {bench::SongKind::through_composed, bench::SongKind::speech,
                    bench::SongKind::noise, bench::SongKind::silence}) {
    SCOPED_TRACE(bench::kind_name(kind));
    SongOptions o;
    o.kind = kind;
    o.seed = 4;
    o.rate = rate;
    o.seconds = 20.00005;  // not a whole number of samples
    Song s = bench::make_song(o);
    ASSERT_FALSE(s.parts.empty());
    EXPECT_FALSE(s.has_chorus());
    EXPECT_LE(s.parts.back().end, s.duration());
    std::string truth = bench::truth_json(s, "piece.wav");
    EXPECT_NE(truth.find("\"choruses\": []"), std::string::npos) << truth;
    EXPECT_EQ(truth.find("form_kind"), std::string::npos) << truth;
  }
}

// How strongly each semitone from MIDI 45 to 100 sounds over each bar of a part, above the
// level a quarter tone either side: the notes it plays, with the noise of the drums taken out
// and insensitive to a few milliseconds of timing.
std::vector<std::vector<double>> notes_per_bar(const Song& s, const Part& p, double bar) {
  std::vector<std::vector<double>> out;
  for (double t = p.start; t + bar <= p.end + 1e-6; t += bar) {
    size_t a = static_cast<size_t>(t * s.rate), n = static_cast<size_t>(bar * s.rate);
    n = std::min(n, s.samples.size() - a);
    auto level = [&](double midi) {  // Goertzel
      double c = 2 * std::cos(2 * M_PI * 440 * std::pow(2, (midi - 69) / 12) / s.rate);
      double s1 = 0, s2 = 0;
      for (size_t k = 0; k < n; ++k) {
        double s0 = s.samples[a + k] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      return std::sqrt(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)));
    };
    std::vector<double> e;
    for (int midi = 45; midi <= 100; ++midi)
      e.push_back(std::max(0.0, level(midi) - 0.5 * (level(midi - 0.5) + level(midi + 0.5))));
    out.push_back(e);
  }
  return out;
}

// The mean cosine between the bars of the first two occurrences of `label`, from the second bar
// on (the first still rings with what came before).
double alike(const Song& s, const std::string& label) {
  auto ps = parts_named(s, label);
  double bar = 4 * 60 / s.bpm;
  auto a = notes_per_bar(s, *ps.at(0), bar), b = notes_per_bar(s, *ps.at(1), bar);
  double sum = 0;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 1; i < n; ++i) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t k = 0; k < a[i].size(); ++k)
      ab += a[i][k] * b[i][k], aa += a[i][k] * a[i][k], bb += b[i][k] * b[i][k];
    sum += ab / std::sqrt(aa * bb);
  }
  return sum / double(n - 1);
}

// A block that comes back plays the same notes, where the classic songs vary a few notes and
// add harmony in later choruses: the second pass matches the first more closely. (Timing,
// velocity and the drums' noise still vary, so even the same notes match at about 0.95.)
TEST(Songs, RepeatedBlocksPlayTheSameNotes) {
  double same = 0, varied = 0;
  int n = 0;
  for (uint64_t seed : {11, 12, 13}) {
    SongOptions o;
    o.seed = seed;
    o.rate = rate;
    o.bpm = 100;
    o.form = {{"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}};
    Song classic = bench::make_song(o);
    o.form_kind = FormKind::block;
    Song block = bench::make_song(o);
    for (const char* label : {"verse", "chorus"}) {
      same += alike(block, label);
      varied += alike(classic, label);
      ++n;
    }
  }
  same /= n;
  varied /= n;
  EXPECT_GT(same, 0.93);
  EXPECT_LT(varied, same - 0.05) << same;
}

}  // namespace
}  // namespace recap

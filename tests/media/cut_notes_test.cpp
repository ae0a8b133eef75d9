// cut_notes(): which cuts say that they cannot start exactly where asked.
#include <gtest/gtest.h>

#include "platform/media/timeline/clip.hpp"

namespace recap::test {
namespace {

using media::Clip;
using media::SourceInfo;

// Filled in by hand, so each stream's start can be set freely without encoding a file. The 60
// seconds leave room for the latest cut tested, 10 to 15.
SourceInfo source(double picture_start, double sound_start) {
  SourceInfo info;
  info.path = "a.ts";
  info.has_video = info.has_audio = true;
  info.coded_size = info.display_size = {640, 360};
  info.frame_rate = 25;
  info.duration = 60;
  info.picture_start = picture_start;
  info.sound_start = sound_start;
  return info;
}

// Lateness counts from the cut, not from the start of the file: sound beginning at 2 is one second
// late for a cut at 1, and not late for a cut at 10.
TEST(CutNotes, OnlyWhereAStreamBeginsNoticeablyAfterTheCut) {
  struct Case {
    const char* what;
    double picture_start, sound_start, cut_start;
    std::vector<std::string> notes;
  };
  const std::string late_picture =
      "the cut cannot start exactly at 0.000 s: the file's picture begins only at 0.800 s; "
      "its first picture is shown until then";
  const std::string late_sound =
      "the cut cannot start exactly at 1.000 s: the file's sound begins only at 2.000 s; the "
      "clip is silent until then";
  // A gap of 0.08 s, two frames at 25 a second, passes without a note, while 0.8 s gets one. A cut
  // at exactly 0.8 has no gap left.
  for (const Case& c : {
           Case{"both at the start", 0, 0, 0, {}},
           Case{"a few frames apart, as encoders leave them", 0.08, 0.02, 0, {}},
           Case{"picture late, cut at the start", 0.8, 0, 0, {late_picture}},
           Case{"picture late, cut after it begins", 0.8, 0, 0.8, {}},
           Case{"sound late, cut before it begins", 0, 2, 1, {late_sound}},
           Case{"cut well into the file", 0.8, 2, 10, {}},
       }) {
    Clip cut = media::source_clip(source(c.picture_start, c.sound_start))
                   .subclip(c.cut_start, c.cut_start + 5);
    // The whole list is compared, so an extra note fails as much as a missing one.
    EXPECT_EQ(media::cut_notes(cut), c.notes) << c.what;
  }
}

// The start of 3 seconds stays set on the absent stream and would be late for a cut at 0, so the
// has_audio and has_video flags must decide.
TEST(CutNotes, AStreamTheFileDoesNotHaveSaysNothing) {
  SourceInfo song = source(0, 3);
  song.has_audio = false;
  EXPECT_TRUE(media::cut_notes(media::source_clip(song).subclip(0, 5)).empty());
  SourceInfo mute = source(3, 0);
  mute.has_video = false;
  EXPECT_TRUE(media::cut_notes(media::source_clip(mute).subclip(0, 5)).empty());
}

}  // namespace
}  // namespace recap::test

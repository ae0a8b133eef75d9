/*
 * Checks how framed clips are laid on one timeline with overlapping fades. add_crossfade takes the
 * clips and a fade length and returns copies with a start time and a list of effects, which the
 * tests compare exactly and in order, sound before picture. The clips passed in stay unchanged,
 * and an empty list is an error. hidden_by_fades is tested apart from clips, on a duration and a
 * fade length alone.
 */
#include "composition/crossfade.hpp"

#include <gtest/gtest.h>

#include "platform/error.hpp"

namespace recap::composition {
namespace {

using media::Effect;
using media::EffectKind;

// A framed clip cut down to its background; the fades need nothing from it but a duration. It
// starts at 0 with no effects.
media::Clip framed(double duration) {
  return media::composite({media::image_clip("bg.jpg", {1920, 1080}, duration)});
}

// Each start is the previous start plus the previous duration less 1: 0 + 15 - 1 = 14, and 14 +
// 20.4 - 1 = 33.4. The whole lasts 33.4 + 12.2 = 45.6, which is the sum of the durations less two
// overlaps.
TEST(AddCrossfade, ThreeClipsOverlapByOneSecond) {
  auto faded = add_crossfade({framed(15), framed(20.4), framed(12.2)}, 1);
  ASSERT_EQ(faded.size(), 3u);
  EXPECT_DOUBLE_EQ(faded[0].start(), 0);
  EXPECT_DOUBLE_EQ(faded[1].start(), 14);
  EXPECT_DOUBLE_EQ(faded[2].start(), 33.4);
  EXPECT_DOUBLE_EQ(media::composite(faded).duration(), 45.6);

  // Sound fades over another clip keep the power steady; the recap's first fade-in and
  // last fade-out, over silence, stay linear.
  using V = std::vector<Effect>;
  constexpr auto linear = media::FadeCurve::linear, power = media::FadeCurve::constant_power;
  // The picture has no fade_out here, as the next clip's crossfade_in covers the overlap. Just the
  // last clip fades its picture out.
  EXPECT_EQ(faded[0].effects(), (V{{EffectKind::audio_fade_in, 1, linear},
                                   {EffectKind::audio_fade_out, 1, power},
                                   {EffectKind::fade_in, 1}}));
  EXPECT_EQ(faded[1].effects(), (V{{EffectKind::audio_fade_in, 1, power},
                                   {EffectKind::audio_fade_out, 1, power},
                                   {EffectKind::crossfade_in, 1}}));
  EXPECT_EQ(faded[2].effects(), (V{{EffectKind::audio_fade_in, 1, power},
                                   {EffectKind::audio_fade_out, 1, linear},
                                   {EffectKind::crossfade_in, 1},
                                   {EffectKind::fade_out, 1}}));
}

TEST(AddCrossfade, OneClipFadesInAndOutWithNoCrossfade) {
  auto faded = add_crossfade({framed(10)}, 1);
  ASSERT_EQ(faded.size(), 1u);
  EXPECT_DOUBLE_EQ(faded[0].start(), 0);
  EXPECT_EQ(faded[0].effects(), (std::vector<Effect>{{EffectKind::audio_fade_in, 1},
                                                     {EffectKind::audio_fade_out, 1},
                                                     {EffectKind::fade_in, 1},
                                                     {EffectKind::fade_out, 1}}));
}

// The second clip is the one to look at: its copy starts at 5 - 1 = 4, so a change made in place
// would show.
TEST(AddCrossfade, LeavesTheFramedClipsAsTheyWere) {
  std::vector<media::Clip> framed_clips{framed(5), framed(6)};
  add_crossfade(framed_clips, 1);
  EXPECT_TRUE(framed_clips[1].effects().empty());
  EXPECT_DOUBLE_EQ(framed_clips[1].start(), 0);
}

TEST(AddCrossfade, NoClipsIsAnError) { EXPECT_THROW(add_crossfade({}, 1), ValueError); }

// A clip shorter than its two fades is never shown whole; how much of it shows at most.
TEST(HiddenByFades, SaysSoOnlyOfAClipShorterThanItsFades) {
  // The percentage is the fade in times the fade out at the middle of the clip. For 0.8 s with 1 s
  // fades both stand at 0.4 there, giving 16 %; for 1.5 s, 0.75 * 0.75 is 56 %. A clip exactly as
  // long as its two fades gets no message.
  struct Case {
    double duration, padding;
    const char* said;
  } cases[] = {
      {0.8, 1,
       "the clip lasts 0.8 s, less than the 2 s its fade in and fade out take, so it is never "
       "shown whole (at most 16 % visible); make it at least 2 s long"},
      {1.5, 1,
       "the clip lasts 1.5 s, less than the 2 s its fade in and fade out take, so it is never "
       "shown whole (at most 56 % visible); make it at least 2 s long"},
      {2, 1, ""},
      {30, 1, ""},
      {0.8, 0.4, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hidden_by_fades(c.duration, c.padding), c.said) << c.duration << " " << c.padding;
}

}  // namespace
}  // namespace recap::composition

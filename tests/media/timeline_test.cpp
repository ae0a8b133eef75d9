// The renderer's plan: seconds to frames and samples by one rounding rule, the output rate,
// layer placement, placed effects, and the shapes it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/error.hpp"
#include "platform/media/timeline/clip_node.hpp"
#include "platform/media/timeline/timeline.hpp"

namespace recap::media {
namespace {

// Clips are made from hand-filled source data, nested into compositions and passed to make_plan,
// whose tree of PlanNodes the tests then read. The helpers build one shape: a picture over a
// background, and such pairs joined with an overlap of one second. Times are given in seconds and
// checked as output frames or as samples at 48000 a second. Spans include their first index and
// exclude their last, so neighbouring clips overlap where one's last exceeds the next one's first.
constexpr Position center{HPos::center, VPos::center};

// A rate of 0 makes a source without video, which the rate test uses for its sound-only case.
// Coded and display size are set alike, so pixel shape plays no part here.
Clip source(double rate, Size size = {1280, 720}, double duration = 60, bool audio = true) {
  SourceInfo info;
  info.path = "/videos/v.mp4";
  info.has_video = rate > 0;
  info.has_audio = audio;
  info.coded_size = info.display_size = size;
  info.frame_rate = rate;
  info.duration = duration;
  info.sample_rate = 48000;
  info.channels = 2;
  return source_clip(info);
}

Clip image(Size size, double d) { return image_clip("/bg.jpg", size, d); }

// The background takes the source's duration, so neither layer outlasts the other. The picture is
// scaled by height alone: 640x480 becomes 1440x1080 and leaves 240 pixels free on each side.
Clip framed(const Clip& src) {
  return composite({image({1920, 1080}, src.duration()).positioned(center),
                    src.resized_to_height(1080).positioned(center)});
}

// The pipeline's shape: crossfaded framed clips in one composition, inside the recap.
Clip recap_of(const std::vector<Clip>& sources) {
  // Sources must not be empty, since back() is called on this list after the loop.
  std::vector<Clip> faded;
  double idx = 0;
  for (size_t k = 0; k < sources.size(); ++k) {
    Clip f = framed(sources[k]);
    Clip c = f.with({EffectKind::audio_fade_in, 1}).with({EffectKind::audio_fade_out, 1});
    // The first clip rises from black because nothing lies under it; each later one is drawn over
    // the end of its predecessor.
    c = k == 0 ? c.with({EffectKind::fade_in, 1})
               : c.starting_at(idx).with({EffectKind::crossfade_in, 1});
    // Each clip starts one second before the previous one ends, the length of the fades. Durations
    // 15, 20.4 and 12.2 give starts at 0, 14 and 33.4 s and an end at 45.6 s.
    idx += f.duration() - 1;
    faded.push_back(c);
  }
  // A single source gets both picture fades, as it is first and last at once.
  faded.back() = faded.back().with({EffectKind::fade_out, 1});
  // The outer composition adds one level: root.layers[0] is the joined timeline, and its layers
  // are the framed clips.
  return composite({composite(faded)});
}

TEST(Timeline, OneRoundingRule) {
  struct Case {
    double t;
    Rational rate;
    std::int64_t frame;
  };
  // Times go to the nearest frame, with halves going up: 0.02 s at 25 is 0.5 and gives frame 1,
  // while 0.019 s is 0.475 and gives 0. At 30, 37.43 s is 1122.9 and gives 1123.
  for (Case c :
       {Case{0, {30, 1}, 0}, Case{14, {30, 1}, 420}, Case{33.4, {30, 1}, 1002},
        Case{37.43, {30, 1}, 1123}, Case{37.45, {30, 1}, 1124}, Case{1.0, {30000, 1001}, 30},
        Case{10, {30000, 1001}, 300}, Case{0.02, {25, 1}, 1}, Case{0.019, {25, 1}, 0}})
    EXPECT_EQ(frame_at(c.t, c.rate), c.frame) << c.t << " s at " << c.rate.num << "/" << c.rate.den;
  EXPECT_EQ(sample_at(33.4), 1603200);
  EXPECT_EQ(sample_at(1.0 / 3), 16000);
  EXPECT_EQ(first_sample_of_frame(1, {30, 1}), 1600);
  EXPECT_EQ(first_sample_of_frame(1, {30000, 1001}), 1602);  // 1601.6
  // Rounding must not build up from frame to frame: 30000 frames last exactly 1001 s, which is
  // 48048000 samples, whereas adding 1602 per frame would overshoot.
  EXPECT_EQ(first_sample_of_frame(30000, {30000, 1001}), 48048000);
}

TEST(Timeline, OutputRateIsTheHighestSourceRateCapped) {
  struct Case {
    std::vector<double> rates;
    double cap;
    Rational want;
  };
  // The cap applies after the highest rate is picked, and 30 stands in when no source has a rate.
  // Rates close to a standard one land on it, so 29.97002997 must give exactly 30000/1001 rather
  // than a rounded decimal.
  std::vector<Case> cases = {
      {{25, 30}, 60, {30, 1}},
      {{25, 29.97002997}, 60, {30000, 1001}},
      {{59.94005994, 24}, 60, {60000, 1001}},
      {{29.8}, 60, {30, 1}},  // a variable-rate phone clip's average
      {{120}, 60, {60, 1}},
      {{50}, 30, {30, 1}},
      {{0}, 60, {30, 1}},  // sound only
      {{17.3}, 60, {17, 1}},
  };
  for (const Case& c : cases) {
    std::vector<Clip> layers;
    for (double r : c.rates) layers.push_back(source(r));
    EXPECT_EQ(output_frame_rate(composite(layers), c.cap), c.want) << c.rates.front();
  }
  // A still picture has no rate of its own.
  EXPECT_EQ(output_frame_rate(composite({image({1920, 1080}, 5), source(24)}), 60),
            (Rational{24, 1}));
  // An interlaced source counts at its field rate: 50i shows 50 pictures a second.
  auto interlaced = [](double rate, Interlace interlace) {
    // Takes the helper's own source data back out of a clip, so that only the interlacing differs
    // from a plain source.
    SourceInfo info = source(rate).source();
    info.interlace = interlace;
    return source_clip(info);
  };
  EXPECT_EQ(output_frame_rate(composite({interlaced(25, Interlace::top_first), source(30)}), 60),
            (Rational{50, 1}));
  EXPECT_EQ(
      output_frame_rate(composite({interlaced(30000.0 / 1001, Interlace::flagged_pictures)}), 60),
      (Rational{60000, 1001}));
  // Doubling comes before the cap: 25 becomes 50 and is then held to 30.
  EXPECT_EQ(output_frame_rate(composite({interlaced(25, Interlace::bottom_first)}), 30),
            (Rational{30, 1}));
}

TEST(Timeline, CrossfadedClipsInFramesAndSamples) {
  Clip recap = recap_of(
      {source(30, {1280, 720}, 15), source(25, {640, 480}, 20.4), source(30, {1920, 1080}, 12.2)});
  Plan plan = make_plan(recap, 60);
  EXPECT_EQ(plan.frame_rate, (Rational{30, 1}));
  EXPECT_EQ(plan.frame, (Size{1920, 1080}));
  EXPECT_EQ(plan.frame_count, 1368);  // 45.6 s
  EXPECT_EQ(plan.sample_count, sample_at(45.6));
  ASSERT_EQ(plan.sources.size(), 3u);
  ASSERT_EQ(plan.images.size(), 3u);

  const PlanNode& video = plan.root.layers.at(0);
  ASSERT_EQ(video.layers.size(), 3u);
  // At 30 frames a second the starts 0, 14 and 33.4 s and the ends 15, 34.4 and 45.6 s become
  // these frames. Clips one and two share frames 420 to 449.
  const std::int64_t starts[] = {0, 420, 1002}, ends[] = {450, 1032, 1368};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(video.layers[k].frames.first, starts[k]) << k;
    EXPECT_EQ(video.layers[k].frames.last, ends[k]) << k;
    // A source node lies a level below its framed clip, yet its frames count from the start of the
    // whole output, not of its parent.
    EXPECT_EQ(plan.sources[k]->frames.first, starts[k]) << k;
  }
  const PlanNode& second = video.layers[1];
  // Only the crossfade is listed here: the clip's two audio fades are kept apart, in the sound
  // effects of its source.
  ASSERT_EQ(second.picture_effects.size(), 1u);
  EXPECT_EQ(second.picture_effects[0].kind, EffectKind::crossfade_in);
  EXPECT_EQ(second.picture_effects[0].span.first, 420);
  EXPECT_EQ(second.picture_effects[0].span.last, 450);
  const PlanNode& last = video.layers[2];
  // This clip has a crossfade as well, added earlier, so the closing fade is the last in the list.
  // It covers the final 30 frames, 1368 - 30 = 1338 onwards.
  EXPECT_EQ(last.picture_effects.back().kind, EffectKind::fade_out);
  EXPECT_EQ(last.picture_effects.back().span.first, 1338);
  EXPECT_EQ(last.picture_effects.back().span.last, 1368);

  // The 4:3 layer is 1440 wide, centred; its sound carries its composition's fades.
  const PlanNode& src = *plan.sources[1];
  EXPECT_EQ(src.rect.x, 240);
  EXPECT_EQ(src.rect.width, 1440);
  ASSERT_EQ(src.sound_effects.size(), 2u);
  // The audio fades were put on the framed composition, at 14 s on the output; the spans show them
  // carried down to the source in output samples.
  EXPECT_EQ(src.sound_effects[0].span.first, 14 * 48000);
  EXPECT_EQ(src.sound_effects[0].span.size(), 48000);
  EXPECT_EQ(src.sound_effects[1].span.last, sample_at(34.4));
}

TEST(Timeline, PictureMixOverFades) {
  // Two clips of 3 s start at 0 and 2 s, so they cover frames 0 to 89 and 60 to 149, with the
  // crossfade on 60 to 89.
  Plan plan = make_plan(recap_of({source(30, {1920, 1080}, 3), source(30, {1920, 1080}, 3)}), 60);
  const PlanNode& video = plan.root.layers[0];
  const auto& first = video.layers[0].picture_effects;
  EXPECT_EQ(picture_mix(first, 0).brightness, 0) << "the first frame is black";
  EXPECT_NEAR(picture_mix(first, 15).brightness, 0.5, 1e-9);
  EXPECT_TRUE(picture_mix(first, 30).is_identity());
  const auto& second = video.layers[1].picture_effects;
  EXPECT_EQ(picture_mix(second, 60).opacity, 0);
  EXPECT_NEAR(picture_mix(second, 75).opacity, 0.5, 1e-9);
  // Progress is counted from the span's first frame: (89 - 60) / 30. Full opacity comes only at
  // frame 90, after the span.
  EXPECT_EQ(picture_mix(second, 89).opacity, 29.0 / 30);
  EXPECT_EQ(picture_mix(second, 149).brightness, 0) << "the last frame is black";

  // Across the overlap the two sounds' gains add up to one: no dip, no bump.
  const auto& a = plan.sources[0]->sound_effects;
  const auto& b = plan.sources[1]->sound_effects;
  // A step of 997 samples spreads about 49 checks over the shared second instead of testing all
  // 48000.
  for (std::int64_t s = 2 * 48000; s < 3 * 48000; s += 997)
    EXPECT_NEAR(sound_gain(a, s) + sound_gain(b, s), 1.0, 1e-9) << s;
  EXPECT_EQ(sound_gain(a, 0), 0);
  EXPECT_EQ(sound_gain(a, 48000), 1);
}

TEST(Timeline, ConstantPowerFadesKeepTheSummedPowerAcrossAnOverlap) {
  constexpr auto power = FadeCurve::constant_power;
  Clip a = framed(source(30, {1920, 1080}, 3));
  Clip b = framed(source(30, {1920, 1080}, 3));
  // Only the two fades that meet in the overlap use the constant-power curve. The outer ones keep
  // the default, which the last check shows to be a straight line.
  Clip recap = composite({composite(
      {a.with({EffectKind::audio_fade_in, 1}).with({EffectKind::audio_fade_out, 1, power}),
       b.with({EffectKind::audio_fade_in, 1, power})
           .with({EffectKind::audio_fade_out, 1})
           .starting_at(2)})});
  Plan plan = make_plan(recap, 60);
  const auto& out = plan.sources[0]->sound_effects;
  const auto& in = plan.sources[1]->sound_effects;
  for (std::int64_t s = 2 * 48000; s < 3 * 48000; s += 997) {
    const double g_out = sound_gain(out, s), g_in = sound_gain(in, s);
    EXPECT_NEAR(g_out * g_out + g_in * g_in, 1.0, 1e-9) << s;
  }
  // Mid-way each is 3 dB down, not 6; the fades still run from full level to silence.
  EXPECT_NEAR(sound_gain(in, 2 * 48000 + 24000), std::sqrt(0.5), 1e-9);
  EXPECT_EQ(sound_gain(in, 2 * 48000), 0);
  EXPECT_EQ(sound_gain(out, 2 * 48000 - 1), 1);
  // One sample before the end the gain is small but not zero. The bound also fixes the curve's
  // shape: a square-root fade would keep the summed power too, but would still be near 0.0046
  // here.
  EXPECT_LT(sound_gain(out, 3 * 48000 - 1), 1e-4);
  EXPECT_EQ(sound_gain(in, 3 * 48000), 1);
  // The first fade-in, from silence, keeps its straight line.
  EXPECT_NEAR(sound_gain(out, 12000), 0.25, 1e-9);
}

TEST(Timeline, Placement) {
  Clip small = image({100, 50}, 2);
  struct Case {
    Position pos;
    int x, y;
  };
  // The free space is 1920 - 100 = 1820 by 1080 - 50 = 1030; centring takes half of each, 910 and
  // 515.
  for (Case c : {Case{{HPos::left, VPos::top}, 0, 0}, Case{{HPos::center, VPos::center}, 910, 515},
                 Case{{HPos::right, VPos::bottom}, 1820, 1030}}) {
    Plan plan = make_plan(composite({image({1920, 1080}, 2), small.positioned(c.pos)}), 60);
    EXPECT_EQ(plan.root.layers[1].rect.x, c.x);
    EXPECT_EQ(plan.root.layers[1].rect.y, c.y);
  }
  // Larger than the frame: centred, hanging over both edges.
  Plan plan =
      make_plan(composite({image({1920, 1080}, 2), image({2001, 1081}, 2).positioned(center)}), 60);
  // Half of 1920 - 2001 is -40.5 and half of 1080 - 1081 is -0.5. Both round down, to -41 and -1;
  // dropping the fraction would give -40 and 0.
  EXPECT_EQ(plan.root.layers[1].rect.x, -41);
  EXPECT_EQ(plan.root.layers[1].rect.y, -1);
}

// A smaller canvas scales every layer's size and place with the frame, and leaves the
// timeline as it was.
TEST(Timeline, SmallerCanvasScalesSizesAndPlacesNotTimes) {
  const Clip recap = recap_of({source(25, {640, 480}, 4), source(30, {1280, 720}, 4)});
  const Plan full = make_plan(recap, 60);
  // The third argument is the canvas height. 360 is a third of 1080, so the 4:3 picture goes from
  // 1440 wide at x 240 to 480 wide at x 80.
  const Plan small = make_plan(recap, 60, 360);
  EXPECT_EQ(small.frame, (Size{640, 360}));
  EXPECT_EQ(small.frame_rate, full.frame_rate);
  EXPECT_EQ(small.frame_count, full.frame_count);
  EXPECT_EQ(small.sample_count, full.sample_count);
  // recap -> timeline -> framed clip -> {background, picture}
  struct Case {
    size_t clip, layer;
    Rect rect;
  };
  for (Case c : {Case{0, 0, {0, 0, 640, 360}}, Case{0, 1, {80, 0, 480, 360}},
                 Case{1, 0, {0, 0, 640, 360}}, Case{1, 1, {0, 0, 640, 360}}}) {
    const PlanNode& node = small.root.layers[0].layers[c.clip].layers[c.layer];
    const PlanNode& big = full.root.layers[0].layers[c.clip].layers[c.layer];
    EXPECT_EQ(node.rect.x, c.rect.x) << c.clip << "/" << c.layer;
    EXPECT_EQ(node.rect.y, c.rect.y) << c.clip << "/" << c.layer;
    EXPECT_EQ(node.size, (Size{c.rect.width, c.rect.height})) << c.clip << "/" << c.layer;
    EXPECT_EQ(big.size, node.clip->size) << "the full canvas draws the clip's own size";
    EXPECT_EQ(node.frames.first, big.frames.first);
    EXPECT_EQ(node.frames.last, big.frames.last);
    const auto& effects = small.root.layers[0].layers[c.clip].picture_effects;
    const auto& full_effects = full.root.layers[0].layers[c.clip].picture_effects;
    // Stops the test on a mismatch, because the loop below indexes both lists together.
    ASSERT_EQ(effects.size(), full_effects.size());
    for (size_t k = 0; k < effects.size(); ++k) {
      EXPECT_EQ(effects[k].span.first, full_effects[k].span.first);
      EXPECT_EQ(effects[k].span.last, full_effects[k].span.last);
    }
  }
  // A frame of other proportions keeps them, at an even width.
  const Plan odd = make_plan(composite({image({1000, 1000}, 2)}), 60, 360);
  EXPECT_EQ(odd.frame, (Size{360, 360}));
  // 1998 x 360 / 1080 is exactly 666, already even.
  const Plan wide = make_plan(composite({image({1998, 1080}, 2)}), 60, 360);
  EXPECT_EQ(wide.frame, (Size{666, 360}));
}

TEST(Timeline, ShapesItCannotDrawAreRefused) {
  Clip bg = image({1920, 1080}, 2);
  TextStyle style;
  // In order: a composition resized after it was built, a layer starting before zero, a picture
  // fade on a text track, and a frame of odd width. Building them must succeed, since only
  // make_plan is expected to throw. An odd-sized layer inside an even frame is accepted, as the
  // placement test shows.
  std::vector<Clip> refused = {
      composite({bg, composite({image({640, 360}, 2)}).resized({1280, 720})}),
      composite({bg, image({10, 10}, 1).starting_at(-0.5)}),
      composite(
          {bg, text_track({{0, 1, "hi"}}, style, {1920, 1080}).with({EffectKind::fade_in, 1})}),
      composite({image({1921, 1080}, 2)}),
  };
  for (const Clip& c : refused) EXPECT_THROW(make_plan(c, 60), MediaError);
}

}  // namespace
}  // namespace recap::media

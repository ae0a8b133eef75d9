// The renderer's plan: a composition of clips laid out in whole output frames and whole
// sound samples. This is the one place where seconds become frame and sample positions:
// a time t is frame round(t * rate) and sample round(t * 48000), for cuts, offsets, fades
// and subtitle times alike; a clip from t0 lasting d covers [pos(t0), pos(t0 + d)).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/base/time.hpp"
#include "platform/media/timeline/clip.hpp"

namespace recap::media {

// The output rate: the highest rate among the moving sources, at most `max_rate`, 30 when
// there is none. An interlaced source counts at its field rate (a 50i source shows 50
// pictures a second once deinterlaced). A rate within a hair of a common rate (29.97, 59.94, 25,
// ...) is taken as that rate, one within 2 % of a whole common rate (24, 25, 30, 50, 60) as that,
// so a variable-rate file averaging 29.8 gives 30; others are rounded to whole frames.
Rational output_frame_rate(const Clip& recap, double max_rate);

// A half-open range [first, last) of frames or samples.
struct Span {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t size() const { return last - first; }
  bool contains(std::int64_t i) const { return i >= first && i < last; }
};

// An effect placed on the timeline: it acts over `span` (frames for picture effects,
// samples for sound effects).
struct PlacedEffect {
  EffectKind kind;
  Span span;
  FadeCurve curve = FadeCurve::linear;
};

struct PlanNode {
  Clip::Kind kind = Clip::Kind::composite;
  const Clip::Node* clip = nullptr;  // owned by the Clip the plan was made from
  double start_seconds = 0;          // on the output's timeline
  Span frames;
  Span samples;
  Size size;  // drawn size: the clip's own, scaled to the plan's canvas
  Rect rect;
  std::vector<PlacedEffect> picture_effects;  // this node's own
  std::vector<PlacedEffect> sound_effects;    // this node's and its ancestors'
  std::vector<PlanNode> layers;               // composites, bottom first
};

struct Plan {
  Rational frame_rate{0, 1};  // set by make_plan
  Size frame;
  std::int64_t frame_count = 0;
  std::int64_t sample_count = 0;
  PlanNode root;
  // Source leaves (picture or sound from a file), in order of their first frame; pointers
  // into `root`, which must not change after planning.
  std::vector<const PlanNode*> sources;
  // Still pictures, in order of their first frame.
  std::vector<const PlanNode*> images;
  std::vector<const PlanNode*> text_tracks;
};

// Lays `recap` out. With a `canvas_height` (0: the recap's own size) the frame is that high
// and as wide as keeps the recap's proportions (even), and every layer's size and place are
// scaled with it, so that the composition is drawn at that size rather than scaled after.
// Throws MediaError for a shape it cannot draw: a resized composite or text track, a layer
// starting before its composite, an effect on a text track.
Plan make_plan(const Clip& recap, double max_frame_rate, int canvas_height = 0);

// Picture effect value at frame i: brightness (1 = as is, 0 = black) and opacity.
struct PictureMix {
  double brightness = 1;
  double opacity = 1;
  bool is_identity() const { return brightness >= 1 && opacity >= 1; }
};
PictureMix picture_mix(const std::vector<PlacedEffect>& effects, std::int64_t frame);
// Gain of the sound effects at sample s (1 = as is). A fade's gain is 0 at its first sample
// and reaches 1 at the sample after its last, along its curve.
double sound_gain(const std::vector<PlacedEffect>& effects, std::int64_t sample);

}  // namespace recap::media

/*
 * Turns a tree of clips into a plan on the output's frame and sample grid. The frame rate and
 * canvas are settled first, because spans and sizes depend on them; then the clip tree is walked
 * to give each node its absolute spans, rectangle and effects, and the finished tree is walked
 * again to list its sources, images and text tracks. Plan nodes point at the clips' description
 * nodes, so the recap must outlive the plan. The last two functions evaluate placed effects at one
 * frame or one sample.
 */
#include "platform/media/timeline/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/error.hpp"
#include "platform/media/timeline/clip_node.hpp"

namespace recap::media {
namespace {

std::string size_text(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Offset of `inner` within `outer` along one axis, negative where the child overhangs. Centring
// rounds down on both sides of zero, which plain integer division would not do: a room of 59 gives
// 29, and a room of -5 gives -3.
int place(int outer, int inner, int where /* -1 start, 0 centre, 1 end */) {
  if (where < 0) return 0;
  if (where > 0) return outer - inner;
  int room = outer - inner;
  return room >= 0 ? room / 2 : -((-room + 1) / 2);
}

Rect place_in(Size parent, Size child, Position pos) {
  int hx = pos.x == HPos::left ? -1 : pos.x == HPos::right ? 1 : 0;
  int vy = pos.y == VPos::top ? -1 : pos.y == VPos::bottom ? 1 : 0;
  return {place(parent.width, child.width, hx), place(parent.height, child.height, vy), child.width,
          child.height};
}

bool is_picture_effect(EffectKind k) {
  return k == EffectKind::fade_in || k == EffectKind::fade_out || k == EffectKind::crossfade_in;
}

bool at_start(EffectKind k) {
  return k == EffectKind::fade_in || k == EffectKind::crossfade_in ||
         k == EffectKind::audio_fade_in;
}

// Only moving pictures count; stills and sound-only sources leave `rate` as it was.
void highest_rate(const Clip& clip, double& rate) {
  const Clip::Node& node = clip.node();
  if (node.kind == Clip::Kind::source && node.source.has_video && !node.source.is_still)
    rate = std::max(rate, node.source.picture_rate());
  for (const Clip& layer : node.layers) highest_rate(layer, rate);
}

struct Planner {
  Rational rate;
  Plan& plan;
  double scale_x = 1, scale_y = 1;  // canvas over the recap's own frame

  // Equal sizes scale to equal sizes, so a composite still matches its first layer.
  Size scaled(Size s) const {
    if (scale_x == 1 && scale_y == 1) return s;
    return {std::max(1, static_cast<int>(std::lround(s.width * scale_x))),
            std::max(1, static_cast<int>(std::lround(s.height * scale_y)))};
  }

  // Both ends are converted from absolute times, not from a start plus a rounded length, so layers
  // that meet at the same time share one boundary.
  Span frame_span(double t0, double t1) const { return {frame_at(t0, rate), frame_at(t1, rate)}; }
  static Span sample_span(double t0, double t1) { return {sample_at(t0), sample_at(t1)}; }

  // `t0` is the clip's absolute start in seconds, `parent` the already scaled size of its holder,
  // and `outer_sound` the sound effects of the composites around it. Sound effects are handed down
  // to the layers, while picture effects stay on the node that carries them.
  void build(PlanNode& out, const Clip& clip, double t0, Size parent,
             const std::vector<PlacedEffect>& outer_sound) {
    const Clip::Node& node = clip.node();
    const double length = node.duration;
    out.kind = node.kind;
    out.clip = &node;
    out.start_seconds = t0;
    out.frames = frame_span(t0, t0 + length);
    out.samples = sample_span(t0, t0 + length);
    out.size = scaled(node.size);
    out.rect = place_in(parent, out.size, node.position);
    out.sound_effects = outer_sound;
    if (node.kind == Clip::Kind::text_track && !node.effects.empty())
      throw MediaError("a text track with fades or crossfades cannot be drawn");
    for (const Effect& effect : node.effects) {
      // A fade never outlasts its clip: 5 s on a 3 s clip becomes 3 s, and a negative duration
      // becomes 0. For a clip of 8 s at t0 = 10, a 2 s fade-out spans 16 to 18 s.
      const double fade = std::min(std::max(effect.duration, 0.0), length);
      bool picture = is_picture_effect(effect.kind);
      Span span = picture ? (at_start(effect.kind) ? frame_span(t0, t0 + fade)
                                                   : frame_span(t0 + length - fade, t0 + length))
                          : (at_start(effect.kind) ? sample_span(t0, t0 + fade)
                                                   : sample_span(t0 + length - fade, t0 + length));
      if (span.size() <= 0) continue;
      (picture ? out.picture_effects : out.sound_effects)
          .push_back({effect.kind, span, effect.curve});
    }
    // Resizing a composite changes its own size but not its layers, so a mismatch with the first
    // layer is refused. By now out.sound_effects holds the inherited effects and this node's own,
    // and the layers receive both.
    if (node.kind == Clip::Kind::composite) {
      Size own = node.layers.front().size();
      if (!(own == node.size))
        throw MediaError("a composition resized to " + size_text(node.size) +
                         " cannot be drawn (its layers are " + size_text(own) + ")");
      out.layers.resize(node.layers.size());
      for (size_t i = 0; i < node.layers.size(); ++i) {
        const Clip& layer = node.layers[i];
        if (layer.start() < 0)
          throw MediaError("a layer that starts before its composition cannot be drawn");
        build(out.layers[i], layer, t0 + layer.start(), out.size, out.sound_effects);
      }
    }
  }

  // Stores addresses of nodes inside the tree, so it may run only once build() has finished sizing
  // the layer vectors. Layers are visited from the bottom up.
  void collect(const PlanNode& node) {
    switch (node.kind) {
      case Clip::Kind::source:
        if (node.clip->source.is_still)
          plan.images.push_back(&node);
        else
          plan.sources.push_back(&node);
        break;
      case Clip::Kind::image:
        plan.images.push_back(&node);
        break;
      case Clip::Kind::text_track:
        plan.text_tracks.push_back(&node);
        break;
      case Clip::Kind::composite:
        for (const PlanNode& layer : node.layers) collect(layer);
        break;
    }
  }
};

}  // namespace

Rational output_frame_rate(const Clip& recap, double max_rate) {
  double rate = 0;
  highest_rate(recap, rate);
  if (!(rate > 0)) rate = 30;
  rate = std::min(rate, max_rate);
  // A file's own rate, read back from its time base, lands within a hair of its nominal
  // one; a variable-rate file averages a little under its nominal whole rate.
  static constexpr Rational common[] = {{24000, 1001}, {30000, 1001}, {60000, 1001},
                                        {24, 1},       {25, 1},       {30, 1},
                                        {48, 1},       {50, 1},       {60, 1}};
  // The tolerance of 0.02% is narrow enough to keep 24000/1001 apart from 24, which is 0.1% away.
  for (Rational r : common)
    if (std::abs(rate - r.value()) <= 0.0002 * r.value() && r.value() <= max_rate + 1e-9) return r;
  // Whole rates get a wider 2%: an average of 29.5 becomes 30, while 15.2 matches nothing and is
  // rounded to 15 below.
  for (Rational r : common)
    if (r.den == 1 && std::abs(rate - r.value()) <= 0.02 * r.value() &&
        r.value() <= max_rate + 1e-9)
      return r;
  return {std::max(1, static_cast<int>(std::lround(rate))), 1};
}

Plan make_plan(const Clip& recap, double max_frame_rate, int canvas_height) {
  Plan plan;
  plan.frame_rate = output_frame_rate(recap, max_frame_rate);
  const Size own = recap.size();
  plan.frame = own;
  if (canvas_height > 0 && own.height > 0 && canvas_height != own.height) {
    // Rounding half the width and doubling it keeps the width even: 1920x1080 at height 480 gives
    // 854, not 853. The height is taken as given, so an odd one fails the check below.
    const int width =
        2 * static_cast<int>(std::lround(0.5 * own.width * canvas_height / own.height));
    plan.frame = {std::max(2, width), canvas_height};
  }
  if (plan.frame.width <= 0 || plan.frame.height <= 0 || plan.frame.width % 2 ||
      plan.frame.height % 2)
    throw MediaError("the output frame " + size_text(plan.frame) +
                     " cannot be encoded (width and height must be even)");
  Planner planner{plan.frame_rate, plan};
  // Each axis has its own scale because the width was rounded; a layer as large as the recap's
  // frame then fills the canvas exactly.
  if (!(plan.frame == own)) {
    planner.scale_x = static_cast<double>(plan.frame.width) / own.width;
    planner.scale_y = static_cast<double>(plan.frame.height) / own.height;
  }
  planner.build(plan.root, recap, 0, plan.frame, {});
  // The outermost clip fills the canvas whatever its position; its start offset is likewise
  // ignored, since it was built at time 0.
  plan.root.rect = {0, 0, plan.frame.width, plan.frame.height};
  plan.frame_count = plan.root.frames.last;
  plan.sample_count = plan.root.samples.last;
  if (plan.frame_count <= 0) throw MediaError("the recap is empty (it lasts no frame)");
  planner.collect(plan.root);
  auto by_start = [](const PlanNode* a, const PlanNode* b) {
    return a->frames.first < b->frames.first;
  };
  // Stable, so clips that start on the same frame keep their order from collect().
  std::stable_sort(plan.sources.begin(), plan.sources.end(), by_start);
  std::stable_sort(plan.images.begin(), plan.images.end(), by_start);
  return plan;
}

// Overlapping effects multiply, and frames outside a span are untouched. Over 10 frames a fade-in
// runs from 0 to 0.9 and a fade-out from 0.9 to 0, so the darkest frame is fully black.
PictureMix picture_mix(const std::vector<PlacedEffect>& effects, std::int64_t frame) {
  PictureMix mix;
  for (const PlacedEffect& e : effects) {
    if (!e.span.contains(frame)) continue;
    const double length = static_cast<double>(e.span.size());
    switch (e.kind) {
      case EffectKind::fade_in:
        mix.brightness *= (frame - e.span.first) / length;
        break;
      case EffectKind::fade_out:
        mix.brightness *= (e.span.last - 1 - frame) / length;
        break;
      case EffectKind::crossfade_in:
        mix.opacity *= (frame - e.span.first) / length;
        break;
      default:
        break;
    }
  }
  return mix;
}

double sound_gain(const std::vector<PlacedEffect>& effects, std::int64_t sample) {
  double gain = 1;
  for (const PlacedEffect& e : effects) {
    if (!e.span.contains(sample)) continue;
    const double length = static_cast<double>(e.span.size());
    // How far the sound is from silence, 0 to 1; a fade-out mirrors a fade-in, so that the
    // two of one overlap add up to 1 (linear) or their squares do (constant power).
    double x;
    // In a span of 48000 samples, sample 12000 gives 0.25 for a fade-in and 0.75 for a fade-out.
    if (e.kind == EffectKind::audio_fade_in)
      x = (sample - e.span.first) / length;
    else if (e.kind == EffectKind::audio_fade_out)
      x = (e.span.last - sample) / length;
    else
      continue;
    gain *= e.curve == FadeCurve::constant_power ? std::sin(x * (std::numbers::pi / 2)) : x;
  }
  return gain;
}

}  // namespace recap::media

/*
 * Turns a plan into pictures and sound, one output frame at a time. picture() and sound() both
 * call schedule() first, which opens and drops the source feeds, so frames must be asked for in
 * increasing order. Pictures come from a recursion: draw_node() handles fades and crossfades,
 * draw_content() paints what a node holds and calls draw_node() again for the layers of a
 * composite. Sound is summed by mix() and then multiplied by a gain worked out once for each
 * stretch where sources overlap. Feeds, images and text states are all keyed by the address of
 * their plan node.
 */
#include "platform/media/render/compositor.hpp"

#include <algorithm>
#include <cmath>

#include "platform/media/picture/picture.hpp"
#include "platform/media/source/loudness.hpp"
#include "platform/media/source/pictures.hpp"
#include "platform/media/timeline/clip_node.hpp"

namespace recap::media {
namespace {

// Feeds start the look-ahead before their first frame (CompositorSettings), but no more
// than this many at once beyond those already playing, since each open decoder holds
// hundreds of megabytes at 4K.
constexpr std::size_t max_open_feeds = 4;

// A source clip that holds a single picture counts as still, so it is drawn through image() and
// its cache and not through a feed.
bool is_still(const PlanNode& node) {
  return node.kind == Clip::Kind::image ||
         (node.kind == Clip::Kind::source && node.clip->source.is_still);
}

// The stretches of samples where two sources or more sound, split wherever one of them
// starts or ends: every source of a stretch sounds from its first sample, so its feed is
// open when the stretch is first mixed.
std::vector<Span> overlaps(const std::vector<const PlanNode*>& sources) {
  std::vector<const PlanNode*> sounding;
  std::vector<std::int64_t> cuts;
  for (const PlanNode* n : sources)
    if (n->clip->source.has_audio && n->samples.size() > 0) {
      sounding.push_back(n);
      cuts.push_back(n->samples.first);
      cuts.push_back(n->samples.last);
    }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<Span> spans;
  // Sources at 0..100 and 80..200 give the cuts 0, 80, 100, 200. Of the three stretches between
  // them only 80..100 has two playing, so it is the one kept.
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const Span s{cuts[i], cuts[i + 1]};
    // With a cut at each start and end, a source covers a stretch wholly or not at all, so testing
    // its two ends is enough.
    auto playing = std::count_if(sounding.begin(), sounding.end(), [&](const PlanNode* n) {
      return n->samples.first <= s.first && n->samples.last >= s.last;
    });
    if (playing >= 2) spans.push_back(s);
  }
  return spans;
}

}  // namespace

// The true-peak ceiling goes to two places: the feeds hold each normalized clip under it, and the
// compositor holds the sum of overlapping clips under it.
CompositorSettings compositor_settings(const RenderSettings& settings) {
  CompositorSettings out;
  out.feed.decode = settings.decode;
  out.feed.queue_bytes = settings.queue_bytes;
  out.feed.loudness_target = settings.loudness_target;
  out.feed.true_peak_ceiling = settings.true_peak_ceiling;
  out.feed.cancel = settings.cancel;
  out.feed.on_damage = settings.on_damage;
  out.lookahead_seconds = settings.lookahead_seconds;
  out.true_peak_ceiling = settings.true_peak_ceiling;
  return out;
}

// Entries point at the texts in the plan's clips, and `shown` points into `entries`, so neither
// may change once the constructor has filled them. `shown` may be set while `picture` is empty:
// that entry rendered to nothing and is not tried again on each frame.
struct Compositor::TextTrackState {
  struct Entry {
    Span frames;
    const std::string* text;
  };
  std::unique_ptr<TextRenderer> renderer;
  std::vector<Entry> entries;  // by start
  std::size_t next = 0;        // first entry not yet ended
  const Entry* shown = nullptr;
  av::Frame picture;
  int x = 0, y = 0;
};

av::Frame text_picture(const TextImage& image) {
  av::Frame f = av::video_frame(image.width, image.height, AV_PIX_FMT_YUVA420P);
  // Rounded up so that an odd last column still gets chroma: a width of 5 has 3 chroma columns.
  const int cw = (image.width + 1) / 2;
  // Chroma of each 2x2 block: the colours weighted by how much of each pixel is covered.
  std::vector<float> usum(cw), vsum(cw), asum(cw);
  for (int y = 0; y < image.height; ++y) {
    // The sums run over two rows of pixels, so they are cleared only on the even one.
    if (y % 2 == 0) {
      std::fill(usum.begin(), usum.end(), 0.f);
      std::fill(vsum.begin(), vsum.end(), 0.f);
      std::fill(asum.begin(), asum.end(), 0.f);
    }
    const std::uint8_t* row = image.rgba.data() + static_cast<size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* px = row + 4 * x;
      float a = px[3];
      float r = 0, g = 0, b = 0;
      // Rounding in the premultiplied values could push the quotient past 255, hence the cap. A
      // red of 64 under an alpha of 128 comes back as 127.5.
      if (a > 0) {  // premultiplied to straight
        r = std::min(255.f, px[0] * 255.f / a);
        g = std::min(255.f, px[1] * 255.f / a);
        b = std::min(255.f, px[2] * 255.f / a);
      }
      // BT.709, limited range.
      float luma = 16 + 219 * (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255;
      // The chroma is centred on 128, which a grey or a wholly clear pixel gets.
      float u = 128 + 224 * (-0.1146f * r - 0.3854f * g + 0.5f * b) / 255;
      float v = 128 + 224 * (0.5f * r - 0.4542f * g - 0.0458f * b) / 255;
      f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(std::lround(luma));
      f->data[3][y * f->linesize[3] + x] = px[3];
      asum[x / 2] += a;
      usum[x / 2] += a * u;
      vsum[x / 2] += a * v;
    }
    // Chroma is written after the second row of a pair, or after the last row when the height is
    // odd: with 5 rows, chroma row 2 is made from row 4 alone.
    if (y % 2 == 1 || y == image.height - 1) {
      const int cy = y / 2;
      for (int cx = 0; cx < cw; ++cx) {
        // Clear pixels weigh nothing, so they do not wash out the edge of a letter: a covered
        // pixel with u = 90 beside a clear one gives 90, not 109. A block with no cover at all is
        // neutral, which also avoids dividing by zero.
        float u = asum[cx] > 0 ? usum[cx] / asum[cx] : 128;
        float v = asum[cx] > 0 ? vsum[cx] / asum[cx] : 128;
        f->data[1][cy * f->linesize[1] + cx] = static_cast<std::uint8_t>(std::lround(u));
        f->data[2][cy * f->linesize[2] + cx] = static_cast<std::uint8_t>(std::lround(v));
      }
    }
  }
  return f;
}

// The plan is kept by reference and must outlive the compositor, as must the nodes whose addresses
// serve as keys.
Compositor::Compositor(const Plan& plan, const CompositorSettings& settings,
                       std::optional<Span> frames)
    : plan_(plan),
      settings_(settings),
      frames_(frames.value_or(Span{0, plan.frame_count})),
      canvases_(plan.frame, AV_PIX_FMT_YUV420P) {
  for (const PlanNode* node : plan_.text_tracks) {
    auto state = std::make_unique<TextTrackState>();
    for (const SubtitleEntry& e : node->clip->entries) {
      Span frames{frame_at(node->start_seconds + e.start, plan_.frame_rate),
                  frame_at(node->start_seconds + e.end, plan_.frame_rate)};
      // An entry too short to reach any output frame has an empty span and is left out.
      if (frames.size() > 0 && !e.text.empty()) state->entries.push_back({frames, &e.text});
    }
    // Entries that start on the same frame keep their order, which decides which one text() shows.
    std::stable_sort(state->entries.begin(), state->entries.end(),
                     [](const auto& a, const auto& b) { return a.frames.first < b.frames.first; });
    texts_[node] = std::move(state);
  }
  for (const Span& s : overlaps(plan_.sources)) overlaps_.push_back({s, {}, false});
}

// Defined here because destroying `texts_` needs the complete TextTrackState, which the header
// only declares.
Compositor::~Compositor() = default;

void Compositor::schedule(std::int64_t frame) {
  const std::int64_t sample = first_sample_of_frame(frame, plan_.frame_rate);
  for (auto it = feeds_.begin(); it != feeds_.end();) {
    const PlanNode& playing = it->second->node();
    // A clip's picture and sound need not end at the same moment, so the feed stays until both are
    // over. Erasing it stops and joins its worker thread.
    if (playing.frames.last <= frame && playing.samples.last <= sample)
      it = feeds_.erase(it);
    else
      ++it;
  }
  for (auto it = images_.begin(); it != images_.end();)
    it = it->first->frames.last <= frame ? images_.erase(it) : std::next(it);

  const std::int64_t ahead = frame_at(settings_.lookahead_seconds, plan_.frame_rate);
  const std::int64_t first_sample = first_sample_of_frame(frames_.first, plan_.frame_rate);
  // Stops at the first source that is not yet due, so the plan's sources have to be in order of
  // their start. `next_source_` only moves forward: each source is opened at most once.
  while (next_source_ < plan_.sources.size()) {
    const PlanNode* node = plan_.sources[next_source_];
    if (node->frames.last <= frames_.first && node->samples.last <= first_sample) {
      ++next_source_;  // over before the frames drawn here
      continue;
    }
    // Sound may begin partway through this frame, so its start is compared with the first sample
    // of the next frame.
    bool needed_now = node->frames.first <= frame ||
                      node->samples.first < first_sample_of_frame(frame + 1, plan_.frame_rate);
    // The limit on open feeds holds back only the look-ahead. A source needed now is opened
    // however many are open, since this frame cannot be drawn or mixed without it.
    if (!needed_now && (node->frames.first > frame + ahead || feeds_.size() >= max_open_feeds))
      break;
    feeds_[node] = std::make_unique<SourceFeed>(*node, plan_.frame_rate, settings_.feed,
                                                std::max(node->frames.first, frames_.first));
    ++next_source_;
  }
}

av::Frame Compositor::picture(std::int64_t frame) {
  schedule(frame);
  av::Frame out = canvases_.get();
  Rect all{0, 0, plan_.frame.width, plan_.frame.height};
  // A root that is fading is blended onto the canvas, so there must be black beneath it. Without a
  // fade draw_content() paints the whole canvas itself.
  if (!picture_mix(plan_.root.picture_effects, frame).is_identity()) fill_black(out.get());
  draw_node(plan_.root, frame, out.get(), 0, 0, all, 0);
  return out;
}

// Adds to what left and right already hold; index 0 of both stands for sample s0. The feeds for
// the range must be open, which schedule() sees to.
void Compositor::mix(std::int64_t s0, std::int64_t s1, float* left, float* right) {
  for (auto& [node, feed] : feeds_) {
    if (!node->clip->source.has_audio) continue;
    std::int64_t a = std::max(s0, node->samples.first), b = std::min(s1, node->samples.last);
    if (a >= b) continue;
    // Waits until the worker has read the clip's whole sound, and rethrows its error.
    const StereoBuffer& buf = feed->sound();
    for (std::int64_t s = a; s < b; ++s) {
      std::int64_t k = s - node->samples.first;
      // A file whose sound is shorter than its place in the plan is silent for the rest.
      if (k >= buf.size()) break;
      auto g = static_cast<float>(sound_gain(node->sound_effects, s));
      left[s - s0] += g * buf.left[k];
      right[s - s0] += g * buf.right[k];
    }
  }
}

// The gain is worked out over the whole stretch at once, though sound() asks frame by frame. This
// works because each source of the stretch already sounds at its first sample and so has its feed
// open.
const Compositor::OverlapGain& Compositor::made(OverlapGain& overlap) {
  if (!overlap.made) {
    StereoBuffer sum;
    sum.left.assign(static_cast<size_t>(overlap.samples.size()), 0.f);
    sum.right.assign(static_cast<size_t>(overlap.samples.size()), 0.f);
    mix(overlap.samples.first, overlap.samples.last, sum.left.data(), sum.right.data());
    overlap.gain = peak_ride(sum, settings_.true_peak_ceiling);
    // A flag of its own is needed, since an empty gain can also mean that none was called for.
    overlap.made = true;
  }
  return overlap;
}

void Compositor::sound(std::int64_t frame, std::vector<float>& left, std::vector<float>& right) {
  schedule(frame);
  const std::int64_t s0 = first_sample_of_frame(frame, plan_.frame_rate);
  // Ending where the next frame begins makes the frames' samples join without gap or overlap, even
  // when a frame does not last a whole number of samples.
  const std::int64_t s1 = first_sample_of_frame(frame + 1, plan_.frame_rate);
  const size_t base = left.size();
  left.resize(base + (s1 - s0), 0.f);
  right.resize(base + (s1 - s0), 0.f);
  mix(s0, s1, left.data() + base, right.data() + base);
  while (next_overlap_ < overlaps_.size() && overlaps_[next_overlap_].samples.last <= s0) {
    // Frees the gain of a stretch that is over; `next_overlap_` moves past it, so it is not asked
    // for again.
    overlaps_[next_overlap_].gain = {};
    ++next_overlap_;
  }
  // One frame can touch several stretches. If it covers samples 4800..6400 and a stretch starts at
  // 5000, gain[0] applies to the frame's sample 200.
  for (size_t i = next_overlap_; i < overlaps_.size() && overlaps_[i].samples.first < s1; ++i) {
    const OverlapGain& overlap = made(overlaps_[i]);
    if (overlap.gain.empty()) continue;
    const std::int64_t a = std::max(s0, overlap.samples.first);
    const std::int64_t b = std::min(s1, overlap.samples.last);
    for (std::int64_t s = a; s < b; ++s) {
      const float g = overlap.gain[static_cast<size_t>(s - overlap.samples.first)];
      left[base + (s - s0)] *= g;
      right[base + (s - s0)] *= g;
    }
  }
}

AVFrame* Compositor::scratch(int depth, Size size, bool alpha) {
  // Two slots for each depth, opaque and with alpha: depth 1 uses slots 2 and 3. Layers at the
  // same depth share a canvas, as each is blended into its target before the next is drawn.
  size_t slot = static_cast<size_t>(depth) * 2 + (alpha ? 1 : 0);
  if (scratch_.size() <= slot) scratch_.resize(slot + 1);
  av::Frame& f = scratch_[slot];
  if (!f || f->width != size.width || f->height != size.height)
    f = av::video_frame(size.width, size.height, alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P);
  return f.get();
}

// Tells whether the layer hides everything beneath it, so that the black fill can be skipped.
// Brightness does not matter here: a darkened layer still covers.
bool Compositor::covers(const PlanNode& layer, Size frame_size, std::int64_t frame) {
  if (layer.rect.x > 0 || layer.rect.y > 0 || layer.rect.x + layer.rect.width < frame_size.width ||
      layer.rect.y + layer.rect.height < frame_size.height)
    return false;
  if (picture_mix(layer.picture_effects, frame).opacity < 1) return false;
  if (layer.kind == Clip::Kind::text_track) return false;
  if (is_still(layer)) return !has_alpha(image(layer));
  return true;
}

// (ox, oy) is where the node's top left corner falls in dst, and clip is the part of dst it may
// touch.
void Compositor::draw_node(const PlanNode& node, std::int64_t frame, AVFrame* dst, int ox, int oy,
                           Rect clip, int depth) {
  PictureMix mix = picture_mix(node.picture_effects, frame);
  if (mix.is_identity()) {
    draw_content(node, frame, dst, ox, oy, clip, depth);
    return;
  }
  // Darkening works in place, so the cached image is copied first. The copy needs an alpha canvas,
  // or the image's clear parts would hide what lies beneath.
  if (is_still(node) && has_alpha(image(node))) {
    const AVFrame* pic = image(node);
    AVFrame* s = scratch(depth, node.size, true);
    av::check(av_frame_copy(s, pic), "picture", "cannot copy");
    darken(s, mix.brightness);
    draw(dst, s, ox, oy, clip, mix.opacity);
    return;
  }
  Size size = node.size;
  AVFrame* s = scratch(depth, size, false);
  // Drawn at the canvas's own origin and in full; offset and clip apply when it is blended into
  // dst. The greater depth keeps nested layers from drawing over this canvas while it is in use.
  draw_content(node, frame, s, 0, 0, {0, 0, size.width, size.height}, depth + 1);
  darken(s, mix.brightness);
  draw(dst, s, ox, oy, clip, mix.opacity);
}

void Compositor::draw_content(const PlanNode& node, std::int64_t frame, AVFrame* dst, int ox,
                              int oy, Rect clip, int depth) {
  Size size = node.size;
  // Layers get this intersection as their clip, so nothing inside a composition can spill outside
  // it.
  Rect own = intersect(clip, {ox, oy, size.width, size.height});
  if (own.width <= 0 || own.height <= 0) return;
  if (is_still(node)) {
    draw(dst, image(node), ox, oy, own);
    return;
  }
  switch (node.kind) {
    case Clip::Kind::composite: {
      // The first layer on screen is the bottom one. If it covers the frame, filling with black
      // first would be wasted work.
      auto first = std::find_if(node.layers.begin(), node.layers.end(),
                                [&](const PlanNode& l) { return l.frames.contains(frame); });
      if (first == node.layers.end() || !covers(*first, size, frame)) fill_black(dst, own);
      for (const PlanNode& layer : node.layers)
        if (layer.frames.contains(frame))
          draw_node(layer, frame, dst, ox + layer.rect.x, oy + layer.rect.y, own, depth + 1);
      break;
    }
    case Clip::Kind::source: {
      auto it = feeds_.find(&node);
      // Without an open feed or a picture from it, the clip's area is painted black, so nothing
      // older shows through.
      const AVFrame* pic = it == feeds_.end() ? nullptr : it->second->picture(frame);
      if (pic)
        draw(dst, pic, ox, oy, own);
      else
        fill_black(dst, own);
      break;
    }
    case Clip::Kind::text_track: {
      // text() also sets the position in the track's state, so it has to run before x and y are
      // read.
      const AVFrame* pic = text(node, frame);
      if (pic) {
        const auto& state = *texts_.at(&node);
        draw(dst, pic, ox + state.x, oy + state.y, own);
      }
      break;
    }
    // Images have already been drawn and returned above, through is_still().
    case Clip::Kind::image:
      break;
  }
}

// Loaded and scaled on first use, then kept until schedule() drops it after the node's last frame.
// The feeds keep ownership of nothing here: the returned picture belongs to `images_`.
const AVFrame* Compositor::image(const PlanNode& node) {
  auto it = images_.find(&node);
  if (it != images_.end()) return it->second.get();
  const Clip::Node& clip = *node.clip;
  // An image made without probing is probed now.
  av::Frame pic = load_picture(clip.source.path.empty() ? probe(clip.image_path) : clip.source,
                               node.size, settings_.feed.decode);
  return images_.emplace(&node, std::move(pic)).first->second.get();
}

const AVFrame* Compositor::text(const PlanNode& node, std::int64_t frame) {
  TextTrackState& state = *texts_.at(&node);
  while (state.next < state.entries.size() && state.entries[state.next].frames.last <= frame)
    ++state.next;
  const TextTrackState::Entry* entry = nullptr;
  // Where entries overlap, the one later in the list wins. With entries on 0..100 and 50..80,
  // frame 60 shows the second and frame 90 the first again.
  for (size_t k = state.next; k < state.entries.size() && state.entries[k].frames.first <= frame;
       ++k)
    if (state.entries[k].frames.contains(frame)) entry = &state.entries[k];
  // Text is rendered only when the entry changes; frames in between reuse the picture.
  if (entry != state.shown) {
    state.shown = entry;
    state.picture.reset();
    if (entry) {
      if (!state.renderer)
        state.renderer =
            std::make_unique<TextRenderer>(node.clip->style, node.size, node.clip->position);
      TextImage img = state.renderer->render(*entry->text);
      if (!img.empty()) {
        state.picture = text_picture(img);
        state.x = img.x;
        state.y = img.y;
      }
    }
  }
  return state.picture.get();
}

}  // namespace recap::media

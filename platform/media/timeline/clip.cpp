/*
 * Builds descriptions of clips and derives changed copies from them, without decoding or drawing.
 * The factory functions fill a fresh node and hand it to a Clip; the editing methods pass a small
 * change to one helper, which applies it to a copy, so handles to the old node see no difference.
 * Bad cut times and unsuitable files raise errors meant for the user, while wrong calls from the
 * program raise standard logic errors. Times stay in seconds here and are not rounded to frames.
 */
#include "platform/media/timeline/clip.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/error.hpp"
#include "platform/media/timeline/clip_node.hpp"

namespace recap::media {
namespace {

// Copies the node, lets `change` edit the copy, and only then wraps it as const. The copy is
// shallow for composites: its layers are handles to the same shared nodes, so deriving from a deep
// composition does not duplicate the tree.
template <typename F>
Clip derive(const Clip& clip, F change) {
  auto node = std::make_shared<Clip::Node>(clip.node());
  change(*node);
  return Clip(std::move(node));
}

std::string seconds_text(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

}  // namespace

Clip::Kind Clip::kind() const { return node_->kind; }
Size Clip::size() const { return node_->size; }
double Clip::duration() const { return node_->duration; }
double Clip::start() const { return node_->start; }
Position Clip::position() const { return node_->position; }
const std::vector<Effect>& Clip::effects() const { return node_->effects; }
const SourceInfo& Clip::source() const { return node_->source; }
double Clip::cut_start() const { return node_->cut_start; }
double Clip::cut_end() const { return node_->cut_end; }
bool Clip::normalizes_audio() const { return node_->normalize_audio; }
const std::string& Clip::image_path() const { return node_->image_path; }
Size Clip::natural_size() const { return node_->natural_size; }
const std::vector<Clip>& Clip::layers() const { return node_->layers; }
const std::vector<SubtitleEntry>& Clip::entries() const { return node_->entries; }
const TextStyle& Clip::style() const { return node_->style; }

Clip Clip::subclip(double start, double end) const {
  if (node_->kind != Kind::source) throw std::logic_error("subclip of a clip that is not a source");
  // This must come first: NaN makes each comparison below false, so it would pass them all and end
  // up in the node.
  if (!std::isfinite(start) || !std::isfinite(end))
    throw ValueError("the cut times must be finite numbers of seconds");
  if (start < 0) throw ValueError("the start time " + seconds_text(start) + " s is negative");
  if (start >= node_->duration)
    throw ValueError("the start time " + seconds_text(start) + " s is at or past the end of " +
                     in_quotes(node_->source.path) + " (" + seconds_text(node_->duration) +
                     " s long)");
  if (end <= start)
    throw ValueError("the end time " + seconds_text(end) + " s is not after the start time " +
                     seconds_text(start) + " s");
  double clamped = std::min(end, node_->duration);
  // Times are relative to this clip, so cutting a cut adds up: from a clip covering 10 to 30 s of
  // the file, subclip(5, 8) covers 15 to 18 s and lasts 3 s. The old cut_start is saved first
  // because both new ends are counted from it. Size, position, start and effects carry over.
  return derive(*this, [&](Node& n) {
    double base = n.cut_start;
    n.cut_start = base + start;
    n.cut_end = base + clamped;
    n.duration = clamped - start;
  });
}

Clip Clip::resized(Size size) const {
  if (size.width <= 0 || size.height <= 0) throw std::invalid_argument("resize to an empty size");
  return derive(*this, [&](Node& n) { n.size = size; });
}

// The product is taken in double, so large sizes do not overflow int: 1920x1080 at height 720
// gives 1280. A very narrow clip keeps at least one pixel of width; a height of zero or less is
// refused by resized().
Clip Clip::resized_to_height(int height) const {
  Size s = node_->size;
  int width = std::max(1, static_cast<int>(std::lround(static_cast<double>(s.width) * height /
                                                       static_cast<double>(s.height))));
  return resized({width, height});
}

Clip Clip::resized_to_width(int width) const {
  Size s = node_->size;
  int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(s.height) * width /
                                                        static_cast<double>(s.width))));
  return resized({width, height});
}

Clip Clip::positioned(Position position) const {
  return derive(*this, [&](Node& n) { n.position = position; });
}

Clip Clip::with(Effect effect) const {
  return derive(*this, [&](Node& n) { n.effects.push_back(effect); });
}

Clip Clip::starting_at(double start) const {
  return derive(*this, [&](Node& n) { n.start = start; });
}

Clip Clip::audio_normalize() const {
  return derive(*this, [&](Node& n) { n.normalize_audio = true; });
}

// A source's duration must stay equal to cut_end minus cut_start, so only subclip() may change it.
Clip Clip::with_duration(double duration) const {
  if (node_->kind == Kind::source) throw std::logic_error("with_duration of a source clip");
  return derive(*this, [&](Node& n) { n.duration = duration; });
}

Clip source_clip(const SourceInfo& info) {
  auto n = std::make_shared<Clip::Node>();
  n->kind = Clip::Kind::source;
  n->source = info;
  n->size = info.display_size;
  n->natural_size = info.display_size;
  n->duration = info.duration;
  n->cut_start = 0;
  n->cut_end = info.duration;
  return Clip(std::move(n));
}

// Compares the cut's start with the file's stream starts. If the picture begins at 2.0 s, a cut
// from 1.5 s gets a note (0.5 s gap) and one from 1.8 s does not; a cut that starts after the
// stream begins has a negative gap. Picture and sound are judged separately, so there may be two
// notes.
std::vector<std::string> cut_notes(const Clip& cut) {
  // Streams of one file often begin a few frames apart (encoder delays, priming); only a
  // gap a viewer sees at the start of a clip is worth a word.
  constexpr double noticeable = 0.25;
  std::vector<std::string> notes;
  if (cut.kind() != Clip::Kind::source) return notes;
  const SourceInfo& info = cut.source();
  auto note = [&](bool has, double begins, const char* what, const char* meanwhile) {
    if (has && begins - cut.cut_start() > noticeable)
      notes.push_back("the cut cannot start exactly at " + seconds_text(cut.cut_start()) +
                      " s: the file's " + what + " begins only at " + seconds_text(begins) +
                      " s; " + meanwhile + " until then");
  };
  note(info.has_video && !info.is_still, info.picture_start, "picture",
       "its first picture is shown");
  note(info.has_audio, info.sound_start, "sound", "the clip is silent");
  return notes;
}

Clip open_video(const std::string& path) {
  SourceInfo info = probe(path);
  if (info.is_still)
    throw MediaError(in_quotes(path) +
                     ": is a still picture, not a video or a song; list a video or " +
                     "an audio file here");
  return source_clip(info);
}

Clip image_clip(const std::string& path, Size natural_size, double duration) {
  auto n = std::make_shared<Clip::Node>();
  n->kind = Clip::Kind::image;
  n->image_path = path;
  n->size = natural_size;
  n->natural_size = natural_size;
  n->duration = duration;
  return Clip(std::move(n));
}

Clip image_clip(const std::string& path, double duration) {
  SourceInfo info = probe(path);
  if (!info.has_video) throw MediaError(in_quotes(path) + ": holds no picture");
  return image_clip(path, info.display_size, duration);
}

// Size and end are read before the layers are moved into the node. The end counts each layer's
// offset: 10 s from 0 and 5 s from 8 last 13 s together.
Clip composite(std::vector<Clip> layers) {
  if (layers.empty()) throw std::invalid_argument("a composite needs at least one layer");
  auto n = std::make_shared<Clip::Node>();
  n->kind = Clip::Kind::composite;
  n->size = layers.front().size();
  n->natural_size = n->size;
  double end = 0;
  for (const Clip& layer : layers) end = std::max(end, layer.end());
  n->duration = end;
  n->layers = std::move(layers);
  return Clip(std::move(n));
}

// Lasts until the latest end among the entries, which need not be in order; with no entries the
// duration is 0.
Clip text_track(std::vector<SubtitleEntry> entries, TextStyle style, Size frame) {
  auto n = std::make_shared<Clip::Node>();
  n->kind = Clip::Kind::text_track;
  n->size = frame;
  n->natural_size = frame;
  int end = 0;
  for (const auto& e : entries) end = std::max(end, e.end);
  n->duration = end;
  n->entries = std::move(entries);
  n->style = std::move(style);
  return Clip(std::move(n));
}

}  // namespace recap::media

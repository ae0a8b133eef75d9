// Clips as immutable values. A Clip is a small handle to a shared description node that
// never changes; every operation returns a new Clip. Sizes and durations are known without
// decoding anything: sources are probed when opened. The renderer (render.hpp) turns a
// composition of clips into a video file.
//
// Times are double seconds. Positions place a layer within the frame of the composition
// that holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/base/types.hpp"
#include "platform/media/source/probe.hpp"

namespace recap::media {

enum class EffectKind {
  audio_fade_in,   // sound rises from silence over the first `duration` seconds
  audio_fade_out,  // sound falls to silence over the last `duration` seconds
  fade_in,         // picture rises from black
  fade_out,        // picture falls to black
  crossfade_in,    // picture rises from transparent to opaque over what lies beneath
};

// How a sound fade's gain runs between silence and full level.
enum class FadeCurve {
  linear,          // in a straight line: for a fade from or to silence with nothing beneath
  constant_power,  // a quarter sine wave: a fade-in and a fade-out of the same stretch keep
                   // the summed power of two unrelated sounds steady (no dip mid-way)
};

struct Effect {
  EffectKind kind;
  double duration;
  FadeCurve curve = FadeCurve::linear;  // sound fades only
  bool operator==(const Effect&) const = default;
};

// One timed text of a subtitle track: shown from `start` to `end` seconds of the track.
struct SubtitleEntry {
  int start = 0;
  int end = 0;
  std::string text;  // UTF-8; '\n' breaks lines; shown literally
  bool operator==(const SubtitleEntry&) const = default;
};

struct TextStyle {
  std::string font_file;  // the exact TrueType/OpenType file to draw with
  double font_size = 50;  // em size in pixels on a 1080-line frame
  Rgba fill;
  Rgba outline;
  double outline_width = 3;  // pixels on a 1080-line frame
  Margin margin;             // kept clear at the frame's edges
  bool operator==(const TextStyle&) const = default;
};

class Clip {
 public:
  enum class Kind {
    source,      // a stretch of a media file, picture and (where it has any) sound
    image,       // a still picture lasting a given time
    composite,   // layers played from their start offsets, later layers above
    text_track,  // timed text entries in one style
  };

  Kind kind() const;
  // Pixel size as shown: after rotation and any resize. A text track has the size of the
  // frame it was made for.
  Size size() const;
  double duration() const;
  // Offset within the composition that holds it.
  double start() const;
  double end() const { return start() + duration(); }
  Position position() const;
  const std::vector<Effect>& effects() const;

  // Source clips.
  const SourceInfo& source() const;
  double cut_start() const;  // seconds into the file
  double cut_end() const;
  bool normalizes_audio() const;
  // Image clips.
  const std::string& image_path() const;
  Size natural_size() const;  // before resizing (sources: displayed size)
  // Composites.
  const std::vector<Clip>& layers() const;
  // Text tracks.
  const std::vector<SubtitleEntry>& entries() const;
  const TextStyle& style() const;

  // A stretch of this source clip, times relative to its own start. An end past the
  // clip's end is cut at the end; throws ValueError for a start at or past the end and
  // for an end not after the start.
  Clip subclip(double start, double end) const;
  Clip resized(Size size) const;
  // The other side follows the proportions, rounded to the nearest pixel.
  Clip resized_to_height(int height) const;
  Clip resized_to_width(int width) const;
  Clip positioned(Position position) const;
  Clip with(Effect effect) const;
  Clip starting_at(double start) const;
  // Bring the sound to the program's loudness target, measured on this clip alone.
  Clip audio_normalize() const;
  // A copy lasting `duration` (images and composites only: a background held longer).
  Clip with_duration(double duration) const;

  struct Node;
  explicit Clip(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  const Node& node() const { return *node_; }

 private:
  std::shared_ptr<const Node> node_;
};

// What a cut of a source (a subclip) cannot show as asked, one sentence each, naming neither
// the file nor where the cut came from; empty when it shows exactly its times. A cut that
// starts well before the file's picture or sound begins holds the first picture, or is
// silent, until then.
std::vector<std::string> cut_notes(const Clip& cut);

// Opens a media file (probing it) as a source clip covering the whole file.
Clip open_video(const std::string& path);
// Opens a media file already probed.
Clip source_clip(const SourceInfo& info);
// A still picture from a file lasting `duration` seconds (probes the picture's size).
Clip image_clip(const std::string& path, double duration);
Clip image_clip(const std::string& path, Size natural_size, double duration);
// Layers from the bottom up; the frame is that of the first layer and the composite lasts
// until its last layer ends. Throws std::invalid_argument for no layers.
Clip composite(std::vector<Clip> layers);
Clip text_track(std::vector<SubtitleEntry> entries, TextStyle style, Size frame);

}  // namespace recap::media

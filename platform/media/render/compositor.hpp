// Draws the plan frame by frame and mixes its sound, in output order. Layers are drawn
// bottom-up into the canvas; a layer whose picture is fading or crossfading is drawn on a
// canvas of its own first and then blended, so that a crossfade shows the clip beneath.
// Sound is the plain sum of all sources playing (no averaging), each with the gain of its
// own and its compositions' sound fades; where two or more play at once (a crossfade), the
// sum is held at the true-peak ceiling by a gain over that stretch alone (OverlapGain).
//
// Sources are read by SourceFeeds made a little before their first frame and dropped after
// their last, so that at most a few files are open at once. Subtitle entries are drawn once
// each (TextRenderer) when they come on screen and dropped when they end.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/render/feed.hpp"
#include "platform/media/text/text.hpp"
#include "platform/media/timeline/timeline.hpp"

namespace recap::media {

struct CompositorSettings {
  FeedSettings feed;
  double lookahead_seconds = 6;  // see RenderSettings
  double true_peak_ceiling = -1;
};

// The parts of `settings` the compositor and its feeds act on.
CompositorSettings compositor_settings(const RenderSettings& settings);

class Compositor {
 public:
  // Draws the frames `frames` of the plan (none given: all of them), the feeds of sources
  // that began before the first sought to it.
  Compositor(const Plan& plan, const CompositorSettings& settings,
             std::optional<Span> frames = std::nullopt);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // The picture of frame `frame` (frames asked for in order, each once), a new frame owned
  // by the caller; and the sound of the same frame's samples, appended to left/right. Either
  // may be asked for alone, as by a compositor of the sound only.
  av::Frame picture(std::int64_t frame);
  void sound(std::int64_t frame, std::vector<float>& left, std::vector<float>& right);

 private:
  struct TextTrackState;
  // The gain that holds the sum of sources sounding together under the ceiling.
  struct OverlapGain {
    Span samples;             // a stretch where the same sources, two or more, sound
    std::vector<float> gain;  // made when the stretch is first mixed; empty for none
    bool made = false;
  };
  void schedule(std::int64_t frame);
  void mix(std::int64_t s0, std::int64_t s1, float* left, float* right);
  const OverlapGain& made(OverlapGain& overlap);
  void draw_node(const PlanNode& node, std::int64_t frame, AVFrame* dst, int ox, int oy, Rect clip,
                 int depth);
  void draw_content(const PlanNode& node, std::int64_t frame, AVFrame* dst, int ox, int oy,
                    Rect clip, int depth);
  const AVFrame* image(const PlanNode& node);
  const AVFrame* text(const PlanNode& node, std::int64_t frame);
  AVFrame* scratch(int depth, Size size, bool alpha);
  bool covers(const PlanNode& layer, Size frame_size, std::int64_t frame);

  const Plan& plan_;
  CompositorSettings settings_;
  Span frames_;
  av::FramePool canvases_;
  std::size_t next_source_ = 0;
  std::map<const PlanNode*, std::unique_ptr<SourceFeed>> feeds_;
  std::map<const PlanNode*, av::Frame> images_;
  std::map<const PlanNode*, std::unique_ptr<TextTrackState>> texts_;
  std::vector<av::Frame> scratch_;
  std::vector<OverlapGain> overlaps_;  // by start
  std::size_t next_overlap_ = 0;
};

// A text picture (premultiplied RGBA) as a YUV picture with alpha, in BT.709 colours.
av::Frame text_picture(const TextImage& image);

}  // namespace recap::media

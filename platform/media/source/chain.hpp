// The stages a source's pictures go through on their way to the canvas, always in this
// order: made whole (deinterlaced), turned upright (the display matrix's rotation and
// mirror), brought to the recap's colours (BT.709), scaled into the layer's box keeping
// their shape, and given the canvas's pixel format (yuv420p, or yuva420p for pictures with
// transparency). What each stage does was decided when the source was probed (SourceInfo).
//
// Each stage is a small filter graph of the same kind: set up for the first picture that
// reaches it, and set up afresh whenever the size or format of the pictures reaching it
// changes. The first three are optional: one that cannot be set up (a filter missing from
// this build, or one that refuses the pictures) is bypassed from then on, its pictures
// passed on as they are, and bypassed() says so; the render goes on. The last two are what
// makes a picture drawable at all, so their failure is the file's.
//
// Only the first stage sees every decoded picture, since a field is rebuilt from its
// neighbours in time; the others run on the pictures shown alone, so that pictures decoded
// only to reach a cut, or dropped for a lower output rate, cost no scaling.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/base/settings.hpp"
#include "platform/media/base/types.hpp"
#include "platform/media/io/demux.hpp"
#include "platform/media/source/probe.hpp"

namespace recap::media {

enum class Stage { deinterlace, turn, colour, scale_and_format };

struct ChainSettings {
  Size box;  // the layer's size
  ScalingQuality scaling = ScalingQuality::sharp;
  // A picture for each field (twice the frame rate), for an output faster than the source's
  // frames; otherwise one for each frame.
  bool field_rate = false;
  std::vector<std::string> missing_filters;  // see DecodeSettings
};

class PictureChain {
 public:
  PictureChain(const SourceInfo& source, ChainSettings settings);
  ~PictureChain();
  PictureChain(const PictureChain&) = delete;
  PictureChain& operator=(const PictureChain&) = delete;

  // The first stage. A decoded picture goes in (nothing: the stream has ended), whole
  // pictures come out of receive() in order, with the time each is shown at; a deinterlacer
  // gives each out a picture later.
  void send(const TimedFrame* decoded);
  std::optional<TimedFrame> receive();

  // The other stages, on a whole picture: a new picture of the box's size.
  av::Frame finish(const AVFrame* whole);

  // Whether an optional stage was planned but could not run, so that it was bypassed.
  bool bypassed(Stage stage) const;

 private:
  class FilterStage;
  std::string turn_filters() const;
  std::string colour_filters_for(const AVFrame& input) const;
  std::string scale_filters(const AVFrame& input) const;
  Size fitted(const AVFrame& input) const;
  av::Frame run_optional(FilterStage& stage, const AVFrame* input);

  SourceInfo source_;
  ChainSettings settings_;
  std::unique_ptr<FilterStage> deinterlace_, turn_, colour_, scale_;  // null: not planned
  std::deque<TimedFrame> made_whole_;  // made whole, not yet received
  bool colour_ran_ = false;            // the picture being finished had its colours converted
};

}  // namespace recap::media

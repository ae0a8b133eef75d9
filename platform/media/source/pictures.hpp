// A source's pictures for the output frames of one clip: read from the file (demux,
// decode), made ready for the canvas by its picture chain (chain.hpp), and each given the
// output frame it is first shown on. A frame shows the last picture that starts at or before
// its time; where the file's picture begins after the cut's start, its first picture stands
// in until then, and past its last picture the last one is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/media/base/settings.hpp"
#include "platform/media/base/time.hpp"
#include "platform/media/io/demux.hpp"
#include "platform/media/source/chain.hpp"
#include "platform/media/source/probe.hpp"

namespace recap::media {

// The output frames a clip's pictures are wanted for, counted from the clip's first.
struct ClipFrames {
  double cut_start = 0;    // the source time of the clip's first frame
  Rational rate;           // output frames per second
  std::int64_t count = 0;  // the clip's frames
  std::int64_t first = 0;  // the first one wanted: reading starts exactly there
};

struct ShownPicture {
  std::int64_t frame = 0;  // the first output frame it is shown on (counted as in ClipFrames)
  av::Frame picture;       // of the box's size, in the canvas's format
};

class SourcePictures {
 public:
  // Pictures of `source` (which has a picture stream) in the layer's `box`.
  SourcePictures(const SourceInfo& source, Size box, const ClipFrames& frames,
                 const DecodeSettings& settings, const std::atomic<bool>* cancel = nullptr);

  // The next picture and the frame it comes on, in order, the first on frames.first; each is
  // shown until the next one's frame. Nothing once no picture comes before the clip's end.
  std::optional<ShownPicture> next();
  // Where what was read did not decode (see StreamReader::damage).
  const std::optional<Damage>& damage() const { return reader_.damage(); }

  // Whether an optional stage of the chain was bypassed (see PictureChain).
  bool bypassed(Stage stage) const { return chain_.bypassed(stage); }

 private:
  std::optional<TimedFrame> next_made_whole();

  ClipFrames frames_;
  StreamReader reader_;
  PictureChain chain_;
  bool read_all_ = false;            // the reader has reached the stream's end
  std::int64_t next_frame_ = 0;      // the output frame to look at next
  std::optional<TimedFrame> ahead_;  // the next whole picture, not yet shown
  av::Frame shown_;                  // the whole picture on screen
};

// The picture of a still source (a PNG or JPEG file, probed), made ready for `box`.
av::Frame load_picture(const SourceInfo& source, Size box, const DecodeSettings& settings);

}  // namespace recap::media

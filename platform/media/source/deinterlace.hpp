// Interlaced pictures made whole before they are shown: each field becomes a picture of its
// own (bwdif), at twice the picture rate, so that motion stays as smooth as it was shot.
// Progressive pictures of a source that mixes both pass unchanged.
#pragma once

#include <functional>
#include <string>

#include "platform/media/io/ffmpeg.hpp"
#include "platform/media/source/probe.hpp"

namespace recap::media {

class Deinterlacer {
 public:
  // Whole pictures as they come out, with the time they are shown at (seconds); the frame
  // belongs to the deinterlacer and is only valid during the call.
  using Take = std::function<void(AVFrame* picture, double seconds)>;

  Deinterlacer(std::string path, Interlace interlace);
  // A decoded picture shown at `seconds`. Its whole pictures come out a picture later, since
  // each field is rebuilt from its neighbours in time.
  void push(const AVFrame* picture, double seconds, const Take& take);
  // The pictures still held, at the end of the stream.
  void flush(const Take& take);

 private:
  void build(const AVFrame* picture);
  void drain(const Take& take);
  std::string path_;
  Interlace interlace_;
  av::Graph graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int width_ = 0, height_ = 0, format_ = -1;
};

}  // namespace recap::media

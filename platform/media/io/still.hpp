// Writing one still picture with one of FFmpeg's picture encoders (PNG, JPEG). Private to the
// media layer.
#pragma once

#include <string>

#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {

// An encoder of `id` for width x height pictures in `format`, to be set further and opened by
// write_still. `name` names the format in errors. Throws ValueError for a size of 0 or less,
// MediaError when FFmpeg has no such encoder.
av::CodecContext still_encoder(const std::string& path, AVCodecID id, const std::string& name,
                               int width, int height, AVPixelFormat format);

// Opens `encoder`, encodes `frame` with it and writes the one packet to `path`, replacing it.
// Throws MediaError naming the file.
void write_still(const std::string& path, AVCodecContext* encoder, AVFrame* frame,
                 const std::string& name);

}  // namespace recap::media

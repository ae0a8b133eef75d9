/*
 * Decodes one sound stream of a file from start to end into a single mono buffer. Packets go
 * through the decoder to the take callback, which pads holes and resamples each frame onto the end
 * of the buffer. Once the file ends, the decoder is drained first and the converter flushed
 * second, since drained frames still pass through the converter.
 */
#include "platform/media/source/whole_sound.hpp"

#include <vector>

#include "platform/error.hpp"
#include "platform/media/io/ffmpeg.hpp"
#include "platform/media/source/resample.hpp"

namespace recap::media {
namespace {

// Tells a library built without any audio decoder from a file whose own codec is unknown; only the
// first is a NoBackendError.
bool any_sound_decoder() {
  // FFmpeg keeps its place in the codec list here; null starts at the beginning.
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it))
    if (c->type == AVMEDIA_TYPE_AUDIO && av_codec_is_decoder(c)) return true;
  return false;
}

}  // namespace

std::optional<MonoSound> read_whole_sound(const std::string& path, int rate) {
  av::FormatInput input = av::open_input(path);
  int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Only a file without sound gives no value; other negative results are errors and go to check.
  if (index == AVERROR_STREAM_NOT_FOUND) return std::nullopt;
  av::check(index, path, "cannot choose its sound stream");
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVStream* stream = input->streams[index];
  if (!avcodec_find_decoder(stream->codecpar->codec_id) && !any_sound_decoder())
    throw NoBackendError("no audio decoder is available");
  av::CodecContext decoder = av::open_decoder(path, stream, 1);
  // The container's start time is in microseconds. Taking it off each frame's time puts the file's
  // start at sample 0: start 1.5 s and frame 2.0 s give 0.5 s, or sample 8000 at 16000 Hz.
  double origin = input->start_time == AV_NOPTS_VALUE
                      ? 0
                      : static_cast<double>(input->start_time) / AV_TIME_BASE;
  MonoSound sound;
  sound.rate = rate;
  // Only saves reallocations: the buffer still grows if the stated duration is too short, and an
  // unknown one reserves nothing.
  if (input->duration > 0)
    sound.samples.reserve(size_t(double(input->duration) / AV_TIME_BASE * rate) + 1024);
  // Analysis needs no studio-grade resampling; a short filter costs a quarter as much.
  Resampler converter(
      path,
      {.channels = 1, .rate = rate, .filter_size = 8, .phase_shift = 6, .layouts_by_count = true});
  std::vector<float>* planes[] = {&sound.samples};
  auto take = [&](AVFrame* frame) {
    // Before fill_gap, so that on a format change the old converter's samples are in the buffer
    // when the hole is measured.
    converter.follow(frame, planes);
    // A frame without a time stamp simply follows the sound before it.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
      double time = double(frame->best_effort_timestamp) * av_q2d(stream->time_base) - origin;
      converter.fill_gap(time * rate, planes);
    }
    converter.convert(frame, planes);
  };
  av::Packet packet = av::make_packet();
  av::Frame scratch = av::make_frame();
  while (true) {
    int rc = av_read_frame(input.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    av::check(rc, path, "cannot read its sound");
    if (packet->stream_index == index)
      av::decode_packet(decoder.get(), packet.get(), scratch.get(), path, take);
    // Drops the packet's data before the next read reuses the packet; packets of other streams
    // need this too.
    av_packet_unref(packet.get());
  }
  // A null packet makes the decoder give out the frames it still holds.
  av::decode_packet(decoder.get(), nullptr, scratch.get(), path, take);
  converter.flush(planes);
  return sound;
}

}  // namespace recap::media

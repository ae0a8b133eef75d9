#include "platform/media/probe.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/media/ffmpeg.hpp"

namespace recap::media {
namespace {

// Clockwise quarter turns that show the picture upright. The matrix says how far the
// stored picture turns counter-clockwise; a phone held upright stores -90.
int rotation_quarters(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return 0;
  double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(data));
  if (std::isnan(ccw)) return 0;
  long quarters = std::lround(-ccw / 90.0);
  return static_cast<int>(((quarters % 4) + 4) % 4);
}

bool is_still_picture(const AVFormatContext* fmt, const AVStream* stream) {
  const char* name = fmt->iformat->name;
  if (std::strstr(name, "image2") || std::strstr(name, "_pipe")) return true;
  const AVCodecDescriptor* desc = avcodec_descriptor_get(stream->codecpar->codec_id);
  return desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY) && stream->nb_frames == 1;
}

double frame_rate_of(const AVStream* stream) {
  for (AVRational r : {stream->avg_frame_rate, stream->r_frame_rate}) {
    if (r.num > 0 && r.den > 0) {
      double rate = av_q2d(r);
      if (rate > 0 && rate < 1000) return rate;
    }
  }
  return 0;
}

double origin_of(const AVFormatContext* fmt) {
  return fmt->start_time == AV_NOPTS_VALUE ? 0
                                           : static_cast<double>(fmt->start_time) / AV_TIME_BASE;
}

// Decodes the first frame of a stream, so a file whose headers read but whose data does not
// decode is refused while probing rather than halfway through a render. Gives the frame's
// time from the file's start.
double check_decodes(const std::string& path, AVFormatContext* fmt, int index) {
  AVStream* stream = fmt->streams[index];
  av::CodecContext decoder = av::open_decoder(path, stream, 1);
  av::Packet packet = av::make_packet();
  av::Frame frame = av::make_frame();
  bool got = false;
  double time = 0;
  auto take = [&](AVFrame* f) {
    if (got) return;
    got = true;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
      time =
          std::max(0.0, static_cast<double>(f->best_effort_timestamp) * av_q2d(stream->time_base) -
                            origin_of(fmt));
  };
  int packets = 0;
  while (!got && packets < 500) {
    int rc = av_read_frame(fmt, packet.get());
    if (rc == AVERROR_EOF) break;
    av::check(rc, path, "cannot read");
    if (packet->stream_index == index) {
      ++packets;
      av::decode_packet(decoder.get(), packet.get(), frame.get(), path, take);
    }
    av_packet_unref(packet.get());
  }
  if (!got) av::decode_packet(decoder.get(), nullptr, frame.get(), path, take);
  if (!got)
    throw MediaError(path + ": its " + av_get_media_type_string(stream->codecpar->codec_type) +
                     " stream holds nothing that decodes (damaged or truncated file?)");
  return time;
}

// The end of the last packet of the given streams, read through the whole file: for files
// written as a stream (through a pipe, by a recorder) whose container never got to state its
// length. Only packets are read, nothing is decoded.
double length_by_reading(const std::string& path, std::initializer_list<int> indices,
                         double frame_rate) {
  av::FormatInput fmt = av::open_input(path);
  for (unsigned i = 0; i < fmt->nb_streams; ++i) fmt->streams[i]->discard = AVDISCARD_ALL;
  for (int index : indices)
    if (index >= 0) fmt->streams[index]->discard = AVDISCARD_DEFAULT;
  const double origin = origin_of(fmt.get());
  av::Packet packet = av::make_packet();
  // Where a stream's packets carry no time stamps (raw streams), each follows the one before.
  std::vector<double> next(fmt->nb_streams, 0);
  double end = 0;
  for (;;) {
    int rc = av_read_frame(fmt.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    av::check(rc, path, "cannot read");
    const AVStream* st = fmt->streams[packet->stream_index];
    const double tb = av_q2d(st->time_base);
    int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    double start =
        ts != AV_NOPTS_VALUE ? static_cast<double>(ts) * tb - origin : next[packet->stream_index];
    double length = packet->duration > 0 ? static_cast<double>(packet->duration) * tb : 0;
    if (length == 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && frame_rate > 0)
      length = 1 / frame_rate;
    next[packet->stream_index] = start + length;
    end = std::max(end, start + length);
    av_packet_unref(packet.get());
  }
  return end;
}

}  // namespace

SourceInfo probe(const std::string& path) {
  av::FormatInput fmt = av::open_input(path);
  SourceInfo info;
  info.path = path;
  int video = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audio = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Cover art in a music file is a picture, not the file's video.
  if (video >= 0 && (fmt->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC) && audio >= 0)
    video = -1;
  if (video < 0 && audio < 0) throw MediaError(path + ": holds neither picture nor sound");

  if (video >= 0) {
    const AVStream* st = fmt->streams[video];
    info.has_video = true;
    info.coded_size = {st->codecpar->width, st->codecpar->height};
    if (info.coded_size.width <= 0 || info.coded_size.height <= 0)
      throw MediaError(path + ": its picture has no size");
    info.rotation_quarters = rotation_quarters(st);
    info.display_size = info.rotation_quarters % 2
                            ? Size{info.coded_size.height, info.coded_size.width}
                            : info.coded_size;
    info.is_still = is_still_picture(fmt.get(), st);
    info.frame_rate = info.is_still ? 0 : frame_rate_of(st);
  } else {
    // Sound alone is shown as black on the common canvas.
    info.display_size = {1920, 1080};
  }
  if (audio >= 0) {
    const AVCodecParameters* par = fmt->streams[audio]->codecpar;
    info.has_audio = true;
    info.sample_rate = par->sample_rate;
    info.channels = par->ch_layout.nb_channels;
    if (info.sample_rate <= 0 || info.channels <= 0)
      throw MediaError(path + ": its sound stream has no sample rate or channels");
  }

  if (!info.is_still) {
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
      info.duration = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    } else {
      for (int index : {video, audio}) {
        if (index < 0) continue;
        const AVStream* st = fmt->streams[index];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
          info.duration = std::max(info.duration, st->duration * av_q2d(st->time_base));
      }
    }
    if (!(info.duration > 0))
      info.duration = length_by_reading(path, {video, audio}, info.frame_rate);
    if (!(info.duration > 0)) throw MediaError(path + ": has no length (empty or damaged file)");
  }

  if (video >= 0) info.picture_start = check_decodes(path, fmt.get(), video);
  if (audio >= 0) {
    // The sound is read from the start too, from the file opened afresh: a seek to the start
    // of a container without an index can land on the first picture, past sound before it.
    av::FormatInput again = av::open_input(path);
    info.sound_start = check_decodes(path, again.get(), audio);
  }
  return info;
}

}  // namespace recap::media

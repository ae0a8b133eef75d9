#include "platform/media/source/probe.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/media/io/ffmpeg.hpp"
#include "platform/media/source/chain.hpp"

namespace recap::media {
namespace {

// How the display matrix shows the stored picture: which way up, and whether mirrored. The
// matrix maps a stored pixel (x, y), y downwards, to (a x + c y, b x + d y); a phone held
// upright stores (0 1 / -1 0), a quarter turn clockwise. Matrices between quarter turns go
// to the nearest.
struct Orientation {
  int quarters = 0;  // clockwise, before the mirror
  bool mirrored = false;
};

Orientation orientation(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return {};
  const auto* m = reinterpret_cast<const int32_t*>(data);
  const double a = m[0], b = m[1], c = m[3], d = m[4];
  if (std::abs(a) + std::abs(d) >= std::abs(b) + std::abs(c)) {
    if (a >= 0) return {d >= 0 ? 0 : 2, d < 0};  // as stored, or upside down mirrored
    return {d >= 0 ? 0 : 2, d >= 0};             // mirrored, or half a turn
  }
  if (b > 0) return {1, c > 0};  // (x, y) -> (-y, x): a quarter turn; (y, x): and mirrored
  return {3, c < 0};             // (y, -x): three quarters; (-y, -x): and mirrored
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

// What the first decoded frame of a stream says of itself.
struct FirstFrame {
  double time = 0;  // from the file's start
  ColourTags colour;
  bool rgb = false;
  bool interlaced = false;
  av::Frame picture;  // the frame itself, for a picture stream
};

void describe_picture(const AVFrame* f, FirstFrame& first) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  first.colour = colour_tags(f);
  first.rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
  first.interlaced = f->interlaced_frame != 0;
  first.picture = av::ref_frame(f);
}

// The stages planned for the pictures, tried on the first one made small, so that what this
// build cannot do, or tags the converter cannot follow, are found now and said, not met
// halfway through the render. What fails is planned out.
void try_stages(SourceInfo& info, const AVFrame* picture,
                const std::vector<std::string>& missing_filters, bool say) {
  auto note = [&](const std::string& problem) {
    if (say) info.problems.push_back(problem);
  };
  if (info.interlace != Interlace::none && !av::has_filter("bwdif", missing_filters)) {
    note(
        "it is interlaced, and this build's libavfilter has no deinterlacer (bwdif), so it is "
        "shown with its fields woven");
    info.interlace = Interlace::none;
  }
  if (!colour_filters_available(info.colour.path, missing_filters)) {
    note(
        "its colours need a conversion this build's libavfilter cannot make (zscale or "
        "tonemap is missing), so they are shown unconverted");
    info.colour.path = ColourPath::as_is;
  }
  if (info.interlace == Interlace::none && info.colour.path == ColourPath::as_is) return;
  ChainSettings settings;
  settings.box = {64, 36};
  settings.missing_filters = missing_filters;
  PictureChain trial(info, settings);
  TimedFrame first{0, av::ref_frame(picture)};
  trial.send(&first);
  trial.send(nullptr);
  while (std::optional<TimedFrame> whole = trial.receive()) trial.finish(whole->frame.get());
  if (trial.bypassed(Stage::deinterlace)) {
    note(
        "it is interlaced, and this build's deinterlacer refuses its pictures, so it is shown "
        "with its fields woven");
    info.interlace = Interlace::none;
  }
  if (trial.bypassed(Stage::colour)) {
    note("its colours cannot be converted as tagged, so they are shown as stored");
    info.colour.path = ColourPath::as_is;
  }
}

// Decodes the first frame of a stream, so a file whose headers read but whose data does not
// decode is refused while probing rather than halfway through a render.
FirstFrame check_decodes(const std::string& path, AVFormatContext* fmt, int index) {
  FirstFrame first;
  AVStream* stream = fmt->streams[index];
  av::CodecContext decoder = av::open_decoder(path, stream, 1);
  av::Packet packet = av::make_packet();
  av::Frame frame = av::make_frame();
  bool got = false;
  auto take = [&](AVFrame* f) {
    if (got) return;
    got = true;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE)
      first.time =
          std::max(0.0, static_cast<double>(f->best_effort_timestamp) * av_q2d(stream->time_base) -
                            origin_of(fmt));
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) describe_picture(f, first);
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
    throw MediaError(in_quotes(path) + ": its " +
                     av_get_media_type_string(stream->codecpar->codec_type) +
                     " stream holds nothing that decodes (damaged or truncated file?)");
  return first;
}

// The end of the last packet of the given streams, read from where `fmt` stands to the end
// of the file or to where its data stops reading. Only packets are read, nothing is decoded.
double last_packet_end(AVFormatContext* fmt, std::initializer_list<int> indices,
                       double frame_rate) {
  for (unsigned i = 0; i < fmt->nb_streams; ++i) fmt->streams[i]->discard = AVDISCARD_ALL;
  for (int index : indices)
    if (index >= 0) fmt->streams[index]->discard = AVDISCARD_DEFAULT;
  const double origin = origin_of(fmt);
  av::Packet packet = av::make_packet();
  // Where a stream's packets carry no time stamps (raw streams), each follows the one before.
  std::vector<double> next(fmt->nb_streams, 0);
  double end = 0;
  // A read error is where the file's data stops: a file cut short reads up to there.
  while (av_read_frame(fmt, packet.get()) >= 0) {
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
  for (unsigned i = 0; i < fmt->nb_streams; ++i) fmt->streams[i]->discard = AVDISCARD_DEFAULT;
  return end;
}

// For files written as a stream (through a pipe, by a recorder) whose container never got to
// state its length.
double length_by_reading(const std::string& path, std::initializer_list<int> indices,
                         double frame_rate) {
  av::FormatInput fmt = av::open_input(path);
  return last_packet_end(fmt.get(), indices, frame_rate);
}

// A length stated in a file's header is believed when its data reads up to it: a download
// cut short keeps the header of the whole file. Only the last seconds are read, unless they
// are not there; then the file is read through to find where its data ends.
constexpr double length_tolerance = 0.25;  // seconds

double length_of_data(const std::string& path, std::initializer_list<int> indices,
                      double frame_rate, double stated) {
  av::FormatInput fmt = av::open_input(path);
  const double look_back = 2;
  if (stated > look_back) {
    const auto ts =
        static_cast<int64_t>((origin_of(fmt.get()) + stated - look_back) * AV_TIME_BASE);
    if (avformat_seek_file(fmt.get(), -1, INT64_MIN, ts, ts, 0) >= 0 &&
        last_packet_end(fmt.get(), indices, frame_rate) >= stated - length_tolerance)
      return stated;
  }
  return length_by_reading(path, indices, frame_rate);
}

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// Beyond this the stated sample aspect ratio is taken for damage, not for a picture's shape.
constexpr double most_stretch = 8;

}  // namespace

Size shown_size(Size coded, int sar_num, int sar_den) {
  if (sar_num <= 0 || sar_den <= 0 || sar_num == sar_den) return coded;
  double w = coded.width, h = coded.height;
  if (sar_num > sar_den)
    w = w * sar_num / sar_den;
  else
    h = h * sar_den / sar_num;
  std::int64_t num = static_cast<std::int64_t>(coded.width) * sar_num;
  std::int64_t den = static_cast<std::int64_t>(coded.height) * sar_den;
  const std::int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  const double k = std::max(1.0, std::round(std::max(w / num, h / den)));
  const double exact_w = k * num, exact_h = k * den;
  auto near = [](double exact, double want) {
    return std::abs(exact - want) <= std::max(2.0, 0.015 * want);
  };
  if (near(exact_w, w) && near(exact_h, h) && exact_w < 1 << 16 && exact_h < 1 << 16)
    return {static_cast<int>(exact_w), static_cast<int>(exact_h)};
  return {std::max(1, static_cast<int>(std::lround(w))),
          std::max(1, static_cast<int>(std::lround(h)))};
}

SourceInfo probe(const std::string& path, const std::vector<std::string>& missing_filters) {
  av::FormatInput fmt = av::open_input(path);
  SourceInfo info;
  info.path = path;
  int video = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int audio = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 && audio < 0)
    throw MediaError(in_quotes(path) + ": holds neither picture nor sound");

  if (video >= 0) {
    const AVStream* st = fmt->streams[video];
    info.has_video = true;
    info.coded_size = {st->codecpar->width, st->codecpar->height};
    if (info.coded_size.width <= 0 || info.coded_size.height <= 0)
      throw MediaError(in_quotes(path) + ": its picture has no size");
    const Orientation turn = orientation(st);
    info.rotation_quarters = turn.quarters;
    info.mirrored = turn.mirrored;
    AVRational sar = av_guess_sample_aspect_ratio(fmt.get(), fmt->streams[video], nullptr);
    Size shown = info.coded_size;
    if (sar.num > 0 && sar.den > 0) {
      const double stretch = av_q2d(sar);
      if (stretch > most_stretch || stretch < 1 / most_stretch)
        info.problems.push_back("its sample aspect ratio " + std::to_string(sar.num) + ":" +
                                std::to_string(sar.den) +
                                " is past belief (a damaged header?), so its pixels are "
                                "shown square");
      else
        shown = shown_size(info.coded_size, sar.num, sar.den);
    }
    info.display_size = info.rotation_quarters % 2 ? Size{shown.height, shown.width} : shown;
    // A song's cover, whether stored as cover art or as a video of one picture, is shown
    // for as long as the song plays; one picture without sound is a still picture.
    const bool one_picture =
        is_still_picture(fmt.get(), st) || (st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    info.is_still = one_picture && audio < 0;
    info.frame_rate = one_picture ? 0 : frame_rate_of(st);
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
      throw MediaError(in_quotes(path) + ": its sound stream has no sample rate or channels");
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
    if (!(info.duration > 0)) {
      info.duration = length_by_reading(path, {video, audio}, info.frame_rate);
    } else if (fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
      const double stated = info.duration;
      const double real = length_of_data(path, {video, audio}, info.frame_rate, stated);
      if (real > 0 && real < stated - length_tolerance) {
        info.duration = real;
        info.problems.push_back("its data ends at " + seconds_text(real) + " s, before the " +
                                seconds_text(stated) +
                                " s its header states (a download cut short?), so it is taken "
                                "to end there");
      }
    }
    if (!(info.duration > 0))
      throw MediaError(in_quotes(path) + ": has no length (empty or damaged file)");
  }

  if (video >= 0) {
    const AVCodecParameters* par = fmt->streams[video]->codecpar;
    FirstFrame first = check_decodes(path, fmt.get(), video);
    info.picture_start = first.time;
    // Field order as displayed: TB is coded top first but shown bottom first.
    if (first.interlaced)
      info.interlace = Interlace::flagged_pictures;
    else if (par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_BT)
      info.interlace = Interlace::top_first;
    else if (par->field_order == AV_FIELD_BB || par->field_order == AV_FIELD_TB)
      info.interlace = Interlace::bottom_first;
    info.colour = plan_colour(first.colour, info.coded_size, first.rgb);
    if (info.is_still) info.interlace = Interlace::none;
    // A still picture is shown once, as well as this build can: there is nothing to say.
    if (!info.is_still && !info.colour.problem.empty())
      info.problems.push_back(info.colour.problem);
    try_stages(info, first.picture.get(), missing_filters, !info.is_still);
  }
  if (audio >= 0) {
    // The sound is read from the start too, from the file opened afresh: a seek to the start
    // of a container without an index can land on the first picture, past sound before it.
    av::FormatInput again = av::open_input(path);
    info.sound_start = check_decodes(path, again.get(), audio).time;
  }
  return info;
}

}  // namespace recap::media

/*
 * Turns raw pictures and planar stereo samples into a finished media file with optional chapters.
 * A table keyed by file extension picks the muxer and both codecs. VideoEncoder and SoundEncoder
 * each wrap one codec and push its packets to a sink; Encoder owns the container, and its sinks
 * rescale the time stamps and interleave the two streams. Each stream is either encoded by an
 * encoder that Encoder makes itself or fed with packets encoded elsewhere. The header is written
 * in Encoder's constructor, so stream parameters and chapters are settled there, and finish() has
 * to run for the file to be complete.
 */
#include "platform/media/io/encoder.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/media/base/machine.hpp"
#include "platform/media/io/mp4_chapters.hpp"

namespace recap::media {
namespace {

// One row per extension. faststart marks the formats whose index ends up at the front of the file,
// and so also decides how chapters are written.
struct Container {
  const char* extension;
  const char* muxer;
  const char* video_codec;
  const char* audio_codec;
  bool faststart;
};

// Extensions are compared exactly, so they must be in lower case with their dot. VideoEncoder
// gives VP9 options to any picture codec other than libx264, so a row with a third codec needs a
// branch there too.
constexpr Container containers[] = {
    {".mp4", "mp4", "libx264", "aac", true},
    {".mov", "mov", "libx264", "aac", true},
    {".mkv", "matroska", "libx264", "aac", false},
    {".webm", "webm", "libvpx-vp9", "libopus", false},
};

// Expects the form extension_of() gives; null for an unknown or empty extension.
const Container* container_for(const std::string& extension) {
  for (const Container& c : containers)
    if (extension == c.extension) return &c;
  return nullptr;
}

// Chapters as the muxer's own list, in milliseconds; each ends where the next begins.
void add_chapters(AVFormatContext* out, const std::vector<Chapter>& chapters, double duration,
                  const std::string& name) {
  constexpr AVRational ms{1, 1000};
  for (size_t i = 0; i < chapters.size(); ++i) {
    // Chapters starting at 0 and 12.5 with a duration of 30 become 0 to 12500 and 12500 to 30000.
    const double end = i + 1 < chapters.size() ? chapters[i + 1].start : duration;
    // Frees a chapter that is not yet in the context's list when a step below throws; the metadata
    // is a separate allocation and has to go first.
    struct Deleter {
      void operator()(AVChapter* c) const {
        av_dict_free(&c->metadata);
        av_free(c);
      }
    };
    std::unique_ptr<AVChapter, Deleter> c(static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter))));
    if (!c) throw std::bad_alloc();
    c->id = static_cast<std::int64_t>(i) + 1;
    c->time_base = ms;
    c->start = std::llround(chapters[i].start * 1000);
    // Keeps a chapter from ending before it starts: with a start of 12.5 and a duration left at 0,
    // the end is 12500, not 0.
    c->end = std::max(c->start, static_cast<std::int64_t>(std::llround(end * 1000)));
    av::check(av_dict_set(&c->metadata, "title", chapters[i].title.c_str(), 0), name,
              "cannot set up the chapters");
    // The context frees this array itself, so it must come from FFmpeg's allocator. When growing
    // fails, the old array is still valid and still belongs to the context.
    auto* grown = static_cast<AVChapter**>(
        av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter*)));
    if (!grown) throw std::bad_alloc();
    out->chapters = grown;
    // Ownership passes to the context only now that there is a slot for the chapter.
    out->chapters[out->nb_chapters++] = c.release();
  }
}

// Reduces x264's preset names to the one choice the VP9 settings make, fast or not.
bool fast_preset(const std::string& preset) {
  return preset == "ultrafast" || preset == "superfast" || preset == "veryfast";
}

// Sends one frame (nullptr: flush) to `codec` and hands each packet that comes out to
// `sink`, which may take the packet's data.
template <typename Sink>
void encode(AVCodecContext* codec, AVFrame* frame, AVPacket* packet, const std::string& name,
            Sink sink) {
  // The codec accepts this frame because the loop below emptied it after the one before.
  int rc = avcodec_send_frame(codec, frame);
  av::check(rc, name, std::string("cannot encode with ") + codec->codec->name);
  for (;;) {
    rc = avcodec_receive_packet(codec, packet);
    // EAGAIN means the codec wants another frame; EOF comes once a flush has given out everything.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    av::check(rc, name, std::string("cannot encode with ") + codec->codec->name);
    sink(packet);
    // Does no harm when the sink has taken the data over, as the packet is blank by then.
    av_packet_unref(packet);
  }
}

}  // namespace

// "clip.MP4" gives ".mp4", while a file named just ".mp4" gives nothing, since a leading dot does
// not begin an extension. The lambda takes unsigned char because tolower is undefined for negative
// values.
std::string extension_of(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool output_format_supported(const std::string& path) {
  return container_for(extension_of(path)) != nullptr;
}

void check_output_format(const std::string& path) {
  if (output_format_supported(path)) return;
  std::string list;
  for (const Container& c : containers) list += std::string(list.empty() ? "" : ", ") + c.extension;
  std::string ext = extension_of(path);
  throw MediaError(in_quotes(path) + ": " +
                   (ext.empty() ? std::string("the file name has no extension")
                                : "no supported container has the extension " + ext) +
                   "; use one of " + list);
}

// The encoder of the container of `extension` that its field `which` names, made but not yet
// opened, with the global headers its muxer wants; errors name `shown_name`.
struct NewEncoder {
  const Container* container;
  const AVCodec* codec;
  av::CodecContext context;
};

NewEncoder new_encoder(const std::string& shown_name, const std::string& extension,
                       const char* Container::*which) {
  const Container* c = container_for(extension);
  if (!c) check_output_format(shown_name);
  const AVOutputFormat* format = av_guess_format(c->muxer, nullptr, nullptr);
  if (!format)
    throw MediaError(in_quotes(shown_name) + ": this FFmpeg has no " + c->muxer + " muxer");
  const AVCodec* codec = avcodec_find_encoder_by_name(c->*which);
  if (!codec)
    throw MediaError(in_quotes(shown_name) + ": this FFmpeg has no " + c->*which + " encoder");
  av::CodecContext context(avcodec_alloc_context3(codec));
  if (!context) throw std::bad_alloc();
  // Puts the codec's parameter sets in its extradata, where the container header takes them from.
  // It only works when set before the codec is opened, which is why it is done here.
  if (format->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return {c, codec, std::move(context)};
}

VideoEncoder::VideoEncoder(const std::string& shown_name, const std::string& extension,
                           const EncoderConfig& config)
    : name_(shown_name), packet_(av::make_packet()) {
  NewEncoder made = new_encoder(shown_name, extension, &Container::video_codec);
  const Container* c = made.container;
  const AVCodec* vcodec = made.codec;
  codec_ = std::move(made.context);
  AVCodecContext* v = codec_.get();
  v->width = config.frame.width;
  v->height = config.frame.height;
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  // The inverse of the frame rate, so that time stamps count frames: at 30000/1001, frame 30 is
  // shown at 1.001 seconds.
  v->time_base = {config.frame_rate.den, config.frame_rate.num};
  v->framerate = {config.frame_rate.num, config.frame_rate.den};
  v->sample_aspect_ratio = {1, 1};
  // These only label the stream. Nothing is converted here, so the pictures must already be
  // limited-range BT.709.
  v->color_range = AVCOL_RANGE_MPEG;
  v->colorspace = AVCOL_SPC_BT709;
  v->color_primaries = AVCOL_PRI_BT709;
  v->color_trc = AVCOL_TRC_BT709;
  AVDictionary* vopts = nullptr;
  if (std::string(c->video_codec) == "libx264") {
    av_dict_set(&vopts, "preset", config.preset.c_str(), 0);
    if (config.lossless) {
      // Lossless needs the High 4:4:4 Predictive profile, which x264 picks for qp 0.
      av_dict_set(&vopts, "qp", "0", 0);
    } else {
      av_dict_set(&vopts, "crf", std::to_string(config.crf).c_str(), 0);
      av_dict_set(&vopts, "profile", "high", 0);
    }
    if (config.video_threads > 0) v->thread_count = config.video_threads;
    if (config.lookahead_threads > 0)
      av_dict_set(&vopts, "x264-params",
                  ("lookahead-threads=" + std::to_string(config.lookahead_threads)).c_str(), 0);
  } else {
    // VP9's quality scale runs to 63; this keeps about the same look as x264's crf.
    v->bit_rate = 0;
    // With the bit rate at 0, crf alone sets the quality. A crf of 20 becomes 32, and everything
    // from 51 up becomes 63.
    if (config.lossless)
      av_dict_set(&vopts, "lossless", "1", 0);
    else
      av_dict_set(&vopts, "crf", std::to_string(std::min(63, config.crf + 12)).c_str(), 0);
    av_dict_set(&vopts, "row-mt", "1", 0);
    // The preset's name never reaches libvpx: "veryfast" gives realtime at speed 8, "medium" gives
    // good at speed 4.
    av_dict_set(&vopts, "deadline", fast_preset(config.preset) ? "realtime" : "good", 0);
    av_dict_set(&vopts, "cpu-used", fast_preset(config.preset) ? "8" : "4", 0);
    v->thread_count =
        config.video_threads > 0 ? config.video_threads : static_cast<int>(usable_cores());
  }
  int rc = avcodec_open2(v, vcodec, &vopts);
  // Opening leaves the options it did not use in the dictionary, so it is freed before the check,
  // which may throw.
  av_dict_free(&vopts);
  av::check(rc, name_, std::string("cannot open the ") + c->video_codec + " encoder");
}

void VideoEncoder::send(AVFrame* frame, const PacketSink& sink) {
  // A decoded picture still carries its old type, and an encoder may take that as an order, such
  // as forcing a key frame; cleared, the encoder chooses for itself.
  if (frame) frame->pict_type = AV_PICTURE_TYPE_NONE;
  encode(codec_.get(), frame, packet_.get(), name_, sink);
}

SoundEncoder::SoundEncoder(const std::string& shown_name, const std::string& extension,
                           const EncoderConfig& config)
    : name_(shown_name), packet_(av::make_packet()), frame_(av::make_frame()) {
  NewEncoder made = new_encoder(shown_name, extension, &Container::audio_codec);
  const Container* c = made.container;
  const AVCodec* acodec = made.codec;
  codec_ = std::move(made.context);
  AVCodecContext* a = codec_.get();
  a->sample_rate = output_sample_rate;
  // libopus takes interleaved floats and aac planar ones; send_frame() lays out its samples by
  // this choice.
  a->sample_fmt = std::string(c->audio_codec) == "libopus" ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av::check(av_channel_layout_copy(&a->ch_layout, &stereo), name_, "cannot set up the sound");
  a->bit_rate = config.audio_bitrate;
  a->time_base = {1, output_sample_rate};
  const int rc = avcodec_open2(a, acodec, nullptr);
  av::check(rc, name_, std::string("cannot open the ") + c->audio_codec + " encoder");
}

void SoundEncoder::send(const float* left, const float* right, std::size_t count,
                        const PacketSink& sink) {
  // Both channels grow and shrink together, so the length of left_ stands for both.
  left_.insert(left_.end(), left, left + count);
  right_.insert(right_.end(), right, right + count);
  // A frame size of 0 means the encoder takes any count, and 1024 then serves as the chunk. With
  // frames of 1024, a first call with 1500 samples encodes one frame and leaves 476 waiting.
  const auto size = static_cast<size_t>(codec_->frame_size > 0 ? codec_->frame_size : 1024);
  while (left_.size() >= size) send_frame(static_cast<int>(size), sink);
}

// Encodes the first `count` waiting samples as one frame; `count` must not exceed what waits.
void SoundEncoder::send_frame(int count, const PacketSink& sink) {
  AVCodecContext* a = codec_.get();
  int size = a->frame_size > 0 ? a->frame_size : count;
  // Encoders that cannot take a short last frame get it padded with silence.
  if (count < size && (a->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) size = count;
  // The encoder may still hold the last frame's buffer, so each frame gets a new one. This also
  // clears the fields, which is why all of them are set again.
  av_frame_unref(frame_.get());
  AVFrame* f = frame_.get();
  f->nb_samples = size;
  f->format = a->sample_fmt;
  f->sample_rate = a->sample_rate;
  av::check(av_channel_layout_copy(&f->ch_layout, &a->ch_layout), name_, "sound frame");
  av::check(av_frame_get_buffer(f, 0), name_, "cannot allocate a sound frame");
  if (a->sample_fmt == AV_SAMPLE_FMT_FLTP) {
    auto* l = reinterpret_cast<float*>(f->data[0]);
    auto* r = reinterpret_cast<float*>(f->data[1]);
    for (int i = 0; i < size; ++i) {
      l[i] = i < count ? left_[i] : 0.f;
      r[i] = i < count ? right_[i] : 0.f;
    }
  } else {
    auto* lr = reinterpret_cast<float*>(f->data[0]);
    for (int i = 0; i < size; ++i) {
      lr[2 * i] = i < count ? left_[i] : 0.f;
      lr[2 * i + 1] = i < count ? right_[i] : 0.f;
    }
  }
  f->pts = pts_;
  // Counts padding too, so time stamps advance by what was encoded: 0, 1024, 2048.
  pts_ += size;
  // Removes `count` and not `size`, because padding was never in these vectors: a last frame of
  // 476 padded to 1024 would otherwise erase past the end.
  left_.erase(left_.begin(), left_.begin() + count);
  right_.erase(right_.begin(), right_.begin() + count);
  encode(a, f, packet_.get(), name_, sink);
}

void SoundEncoder::finish(const PacketSink& sink) {
  // send() leaves less than one whole frame, so a single call takes all of it.
  if (!left_.empty()) send_frame(static_cast<int>(left_.size()), sink);
  encode(codec_.get(), nullptr, packet_.get(), name_, sink);
}

// Streams and chapters must be in place before the header is written. `pictures_from` and
// `sound_from` are only read during construction and not kept.
Encoder::Encoder(const std::string& file, const std::string& shown_name,
                 const std::string& extension, const EncoderConfig& config,
                 const std::vector<Chapter>& chapters, double duration,
                 const VideoEncoder* pictures_from, const SoundEncoder* sound_from)
    : file_(file), name_(shown_name) {
  const Container* c = container_for(extension);
  if (!c) check_output_format(shown_name);
  // The muxer reopens the file by this name to move the index to the front.
  const std::string url = av::file_url(file);
  av::check(avformat_alloc_output_context2(&out_, nullptr, c->muxer, url.c_str()), name_,
            "cannot set up the container");

  // Picture.
  if (!pictures_from) {
    video_ = std::make_unique<VideoEncoder>(shown_name, extension, config);
    pictures_from = video_.get();
  }
  const AVCodecContext* v = pictures_from->context();
  // Kept apart from the stream's time base, which the muxer may replace when it writes the header;
  // write() converts from this one.
  video_time_base_ = v->time_base;
  video_stream_ = avformat_new_stream(out_, nullptr);
  if (!video_stream_) throw std::bad_alloc();
  av::check(avcodec_parameters_from_context(video_stream_->codecpar, v), name_,
            "cannot set up the picture stream");
  video_stream_->time_base = v->time_base;
  video_stream_->avg_frame_rate = v->framerate;

  // Sound.
  if (!sound_from) {
    sound_ = std::make_unique<SoundEncoder>(shown_name, extension, config);
    sound_from = sound_.get();
  }
  const AVCodecContext* a = sound_from->context();
  sound_time_base_ = a->time_base;
  audio_stream_ = avformat_new_stream(out_, nullptr);
  if (!audio_stream_) throw std::bad_alloc();
  av::check(avcodec_parameters_from_context(audio_stream_->codecpar, a), name_,
            "cannot set up the sound stream");
  audio_stream_->time_base = a->time_base;

  int rc = avio_open(&out_->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) throw MediaError(in_quotes(name_) + ": cannot write the file: " + av::error_text(rc));
  // MP4 and MOV get their chapters after the muxer is done, which then leaves the index at
  // the end for them to join it (the muxer's own would add a text track).
  if (c->faststart && !chapters.empty())
    index_chapters_ = chapters;
  else
    add_chapters(out_, chapters, duration, name_);
  AVDictionary* mopts = nullptr;
  // The index is moved once: by the muxer when there are no chapters, otherwise by finish() along
  // with them.
  if (c->faststart && index_chapters_.empty()) av_dict_set(&mopts, "movflags", "+faststart", 0);
  rc = avformat_write_header(out_, &mopts);
  av_dict_free(&mopts);
  av::check(rc, name_, "cannot write the file");
  header_written_ = true;
}

// Closes and frees but writes no trailer, so a file dropped before finish() stays incomplete.
// After finish(), pb is null and is not closed again.
Encoder::~Encoder() {
  if (out_) {
    if (out_->pb) avio_closep(&out_->pb);
    avformat_free_context(out_);
  }
}

void Encoder::write(AVPacket* packet, AVRational time_base, AVStream* stream) {
  // Frame 2 at a time base of 1/30 becomes 1024 when the stream counts in 1/15360.
  av_packet_rescale_ts(packet, time_base, stream->time_base);
  packet->stream_index = stream->index;
  // Takes over the packet's data and holds packets back until they can be written in decoding
  // order across both streams, so pictures and sound need not arrive in step.
  int rc = av_interleaved_write_frame(out_, packet);
  if (rc < 0) throw MediaError(in_quotes(name_) + ": cannot write the file: " + av::error_text(rc));
}

void Encoder::video(AVFrame* frame) {
  if (!video_) throw MediaError(in_quotes(name_) + ": the pictures of this file come encoded");
  // Pictures are numbered by order of call, whatever time stamp they came with.
  frame->pts = video_pts_++;
  video_->send(frame, [this](AVPacket* p) { write(p, video_time_base_, video_stream_); });
}

// Time stamps are rescaled but not shifted, so packets from several encoders must already be
// numbered through the whole stream.
void Encoder::video_packet(AVPacket* packet) { write(packet, video_time_base_, video_stream_); }

void Encoder::audio(const float* left, const float* right, std::size_t count) {
  if (!sound_) throw MediaError(in_quotes(name_) + ": the sound of this file comes encoded");
  sound_->send(left, right, count,
               [this](AVPacket* p) { write(p, sound_time_base_, audio_stream_); });
}

void Encoder::audio_packet(AVPacket* packet) { write(packet, sound_time_base_, audio_stream_); }

// The encoders are drained before the trailer, since no packet can follow it. Encoders outside
// this object must have been drained by their owner.
void Encoder::finish() {
  if (finished_) return;
  if (sound_) sound_->finish([this](AVPacket* p) { write(p, sound_time_base_, audio_stream_); });
  if (video_)
    video_->send(nullptr, [this](AVPacket* p) { write(p, video_time_base_, video_stream_); });
  int rc = av_write_trailer(out_);
  if (rc < 0) throw MediaError(in_quotes(name_) + ": cannot write the file: " + av::error_text(rc));
  // Output is buffered, so a failed write, on a full disk for instance, may show only here; it has
  // to be read before closing frees pb.
  if (out_->pb->error < 0)
    throw MediaError(in_quotes(name_) +
                     ": cannot write the file: " + av::error_text(out_->pb->error));
  rc = avio_closep(&out_->pb);
  if (rc < 0) throw MediaError(in_quotes(name_) + ": cannot write the file: " + av::error_text(rc));
  // Works on the file by its path, so it must come after the close has written the last bytes.
  if (!index_chapters_.empty()) add_chapters_moving_index_to_front(file_, name_, index_chapters_);
  finished_ = true;
}

}  // namespace recap::media

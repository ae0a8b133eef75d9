/*
 * Turns one clip's source into pictures paired with the output frames they first appear on.
 * Decoded frames go from the reader into the chain, which may hold some back before giving out
 * whole ones. One whole picture is kept ahead of the one on screen, because only its start time
 * tells when the current one ends. Still sources skip this and take a single decoded frame
 * straight to the finishing step.
 */
#include "platform/media/source/pictures.hpp"

#include <algorithm>

#include "platform/media/base/machine.hpp"

namespace recap::media {
namespace {

ReaderOptions reader_options(const DecodeSettings& settings, const std::atomic<bool>* cancel) {
  const unsigned cores = usable_cores();
  ReaderOptions options;
  // Raised to at least 1, then capped by the cores: a setting of 0 gives 1, and 16 on 8 cores
  // gives 8.
  options.threads = static_cast<int>(
      std::min<unsigned>(cores, static_cast<unsigned>(std::max(1, settings.decoder_threads))));
  options.skip_loop_filter = settings.skip_loop_filter;
  options.cancel = cancel;
  return options;
}

ChainSettings chain_settings(const SourceInfo& source, Size box, Rational rate,
                             const DecodeSettings& settings) {
  ChainSettings chain;
  chain.box = box;
  chain.scaling = settings.scaling;
  // A picture for each field only where the output shows more pictures than the source has
  // frames: a 25i source in a 25 fps recap is made whole at 25 pictures a second.
  chain.field_rate = rate.value() > source.frame_rate * 1.01;
  chain.missing_filters = settings.missing_filters;
  return chain;
}

}  // namespace

SourcePictures::SourcePictures(const SourceInfo& source, Size box, const ClipFrames& frames,
                               const DecodeSettings& settings, const std::atomic<bool>* cancel)
    : frames_(frames),
      reader_(source.path, AVMEDIA_TYPE_VIDEO, reader_options(settings, cancel)),
      chain_(source, chain_settings(source, box, frames.rate, settings)),
      next_frame_(frames.first) {
  // Seeking must precede the first read, which fills ahead_; next() takes an empty ahead_ for the
  // end.
  reader_.seek(frames_.cut_start + frame_time(frames_.first, frames_.rate));
  ahead_ = next_made_whole();
}

std::optional<TimedFrame> SourcePictures::next_made_whole() {
  for (;;) {
    if (std::optional<TimedFrame> whole = chain_.receive()) return whole;
    // Tested only after receive() comes back empty, so pictures the chain still held at the
    // stream's end are drained first.
    if (read_all_) return std::nullopt;
    std::optional<TimedFrame> decoded = reader_.next();
    read_all_ = !decoded;
    chain_.send(decoded ? &*decoded : nullptr);
  }
}

std::optional<ShownPicture> SourcePictures::next() {
  while (ahead_ && next_frame_ < frames_.count) {
    const std::int64_t frame = next_frame_++;
    const double t = frames_.cut_start + frame_time(frame, frames_.rate);
    bool changed = false;
    // At 50 pictures a second into 25 fps, frame 1 (0.04 s) passes over the picture at 0.02 and
    // keeps the one at 0.04; only the kept one is finished.
    while (ahead_ && (ahead_->time <= t + time_tolerance || !shown_)) {
      shown_ = std::move(ahead_->frame);
      ahead_ = next_made_whole();
      changed = true;
    }
    if (changed) return ShownPicture{frame, chain_.finish(shown_.get())};
  }
  return std::nullopt;
}

av::Frame load_picture(const SourceInfo& source, Size box, const DecodeSettings& settings) {
  StreamReader reader(source.path, AVMEDIA_TYPE_VIDEO);
  std::optional<TimedFrame> decoded = reader.next();
  if (!decoded) throw MediaError(in_quotes(source.path) + ": the picture does not decode");
  ChainSettings chain;
  chain.box = box;
  chain.missing_filters = settings.missing_filters;
  return PictureChain(source, chain).finish(decoded->frame.get());
}

}  // namespace recap::media

/*
 * Fills a fixed-length stereo result from a stretch of a file. It seeks to the cut, decodes into a
 * scratch buffer timed by its first frame, and copies the overlap into a result that starts out as
 * silence. The scratch buffer may begin before or after the cut, so one sample shift lines the two
 * up at the end.
 */
#include "platform/media/source/sound.hpp"

#include <algorithm>
#include <optional>

#include "platform/media/base/time.hpp"
#include "platform/media/io/demux.hpp"
#include "platform/media/io/ffmpeg.hpp"
#include "platform/media/source/resample.hpp"

namespace recap::media {

StereoBuffer read_sound(const SourceInfo& source, double cut_start, std::int64_t samples,
                        std::optional<Damage>* damage) {
  StereoBuffer result;
  // Silence at full length from the start, so the early returns and any part not copied over need
  // no padding.
  result.left.assign(std::max<std::int64_t>(samples, 0), 0.0f);
  result.right.assign(result.left.size(), 0.0f);
  if (!source.has_audio || samples <= 0) return result;

  const std::string& path = source.path;
  StreamReader reader(path, AVMEDIA_TYPE_AUDIO);
  reader.seek(cut_start);
  Resampler converter(path, {.channels = 2, .rate = output_sample_rate});
  StereoBuffer decoded;
  std::vector<float>* planes[] = {&decoded.left, &decoded.right};
  std::optional<double> decoded_start;  // seconds into the file of decoded's first sample
  double wanted_end = cut_start + static_cast<double>(samples) / output_sample_rate;
  // The first frame has to arrive before an end can be computed; after that, reading goes on until
  // the scratch buffer is more than 0.1 s past the wanted end.
  while (!decoded_start ||
         *decoded_start + static_cast<double>(decoded.size()) / output_sample_rate <=
             wanted_end + 0.1) {
    std::optional<TimedFrame> f = reader.next();
    if (!f) break;
    if (!decoded_start) decoded_start = f->time;
    converter.fill_gap((f->time - *decoded_start) * output_sample_rate, planes);
    converter.follow(f->frame.get(), planes);
    converter.convert(f->frame.get(), planes);
  }
  // Has to come before the copy, or the last samples would still sit in the converter.
  converter.flush(planes);
  if (damage) *damage = reader.damage();
  if (!decoded_start) return result;

  // decoded[k] sounds at decoded_start + k / 48000; result[j] at cut_start + j / 48000.
  std::int64_t shift = sample_at(cut_start - *decoded_start);
  // A cut at 2.0 s with sound decoded from 1.5 s gives shift 24000, so result[0] takes
  // decoded[24000]. A cut at 0 with sound from 0.5 s gives -24000, and the first 24000 results
  // stay silent.
  for (std::int64_t j = std::max<std::int64_t>(0, -shift); j < samples; ++j) {
    std::int64_t k = j + shift;
    if (k >= decoded.size()) break;
    result.left[j] = decoded.left[k];
    result.right[j] = decoded.right[k];
  }
  return result;
}

}  // namespace recap::media

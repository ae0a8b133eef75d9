#include "composition/crossfade.hpp"

#include "platform/error.hpp"

namespace recap::composition {

using media::Effect;
using media::EffectKind;

std::vector<media::Clip> add_crossfade(const std::vector<media::Clip>& resized_clips,
                                       double custom_padding) {
  if (resized_clips.empty())
    throw ValueError(
        "the spreadsheet has no data rows, so there is nothing to make a recap of; "
        "column A of its active sheet must name the video files");
  const double p = custom_padding;
  const size_t n = resized_clips.size();
  // Sound fades over another clip's sound keep the summed power steady; the recap's very
  // first fade-in and very last fade-out have nothing beneath them and stay linear, falling
  // with the picture's fade from and to black.
  auto sound_in = [&](size_t k) {
    return Effect{EffectKind::audio_fade_in, p,
                  k == 0 ? media::FadeCurve::linear : media::FadeCurve::constant_power};
  };
  auto sound_out = [&](size_t k) {
    return Effect{EffectKind::audio_fade_out, p,
                  k + 1 == n ? media::FadeCurve::linear : media::FadeCurve::constant_power};
  };
  std::vector<media::Clip> faded_clips;
  faded_clips.push_back(
      resized_clips[0].with(sound_in(0)).with(sound_out(0)).with(Effect{EffectKind::fade_in, p}));
  double idx = resized_clips[0].duration() - p;
  for (size_t k = 1; k < n; ++k) {
    const media::Clip& clip = resized_clips[k];
    faded_clips.push_back(clip.with(sound_in(k))
                              .with(sound_out(k))
                              .starting_at(idx)
                              .with(Effect{EffectKind::crossfade_in, p}));
    idx = idx + (clip.duration() - p);
  }
  faded_clips.back() = faded_clips.back().with(Effect{EffectKind::fade_out, p});
  return faded_clips;
}

}  // namespace recap::composition

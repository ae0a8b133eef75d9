#include "composition/crossfade.hpp"

#include <cmath>
#include <cstdio>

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

std::string hidden_by_fades(double clip_duration, double custom_padding) {
  const double whole = 2 * custom_padding;
  if (!(clip_duration < whole - 1e-6)) return "";
  // Its opacity rises as t / p while what covers it (the next clip crossing in, or black)
  // rises as (t - (d - p)) / p: it shows most, (d / 2p)^2 of itself, at its middle.
  const double most = (clip_duration / whole) * (clip_duration / whole);
  auto text = [](double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", s);
    return std::string(buf);
  };
  return "the clip lasts " + text(clip_duration) + " s, less than the " + text(whole) +
         " s its fade in and fade out take, so it is never shown whole (at most " +
         std::to_string(static_cast<int>(std::lround(most * 100))) +
         " % visible); make it at least " + text(whole) + " s long";
}

}  // namespace recap::composition

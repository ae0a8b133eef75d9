// Helpers for the rendering tests: generated clips, and the pipeline's composition shapes
// built from the media API alone.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/render/render.hpp"
#include "platform/media/timeline/clip.hpp"
#include "tests/e2e/decode.hpp"
#include "tests/support/support.hpp"

namespace recap::test {

namespace fs = std::filesystem;
using media::Clip;
using media::EffectKind;
using Size = media::Size;

// Test videos are generated by running ffmpeg, arranged by Builder into the shapes a recap has,
// and judged by comparing decoded colours with near. A Builder needs an existing TempDir, since
// its constructor writes the background still that framed refers to by path. From there recap
// frames each source and hands the results to timeline, which overlaps and fades them.
constexpr media::Position center{media::HPos::center, media::VPos::center};

// Each channel may differ by the tolerance, bounds included. The wide default leaves room for
// lossy encoding and colour conversion; tests for black bars pass a tighter one.
inline bool near(Rgb p, Rgb want, int tolerance = 40) {
  return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
         std::abs(p.b - want.b) <= tolerance;
}
inline std::string show(Rgb p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Green is 128, not 255, to match the colour ffmpeg draws under that name.
constexpr Rgb black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255}, green{0, 128, 0},
    yellow{255, 255, 0};

inline media::RenderSettings fast() {
  media::RenderSettings s;
  s.preset = "ultrafast";
  return s;
}

// A clip of one colour with a tone (volume 0: no sound stream).
inline void colour_video(const fs::path& path, const std::string& colour, const std::string& size,
                         int fps, double seconds, double volume, int hz = 440) {
  std::string d = std::to_string(seconds);
  std::string cmd = "ffmpeg -v error -y -f lavfi -i color=" + colour + ":s=" + size +
                    ":r=" + std::to_string(fps) + ":d=" + d;
  // Without volume there is no second input, so the file has no sound stream at all rather than a
  // silent one.
  if (volume > 0)
    cmd += " -f lavfi -i sine=f=" + std::to_string(hz) + ":r=44100:d=" + d +
           " -af volume=" + std::to_string(volume) + " -c:a aac";
  // Options for the output must follow every input and precede the output path, so these are
  // appended last.
  cmd += " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " + shell_quote(path.string());
  sh(cmd);
}

// The pipeline's shapes, built here from the media API alone.
struct Builder {
  // Inside Builder this name hides the colour constant black.
  fs::path black;

  explicit Builder(const TempDir& dir) : black(dir / "1920x1080-black.jpg") {
    // Builders on the same directory share one still, which is drawn only once.
    if (!fs::exists(black))
      sh("ffmpeg -v error -y -f lavfi -i color=black:s=1920x1080 -frames:v 1 " +
         shell_quote(black.string()));
  }

  // `overlays` go above the clip (an intro picture).
  Clip framed(const Clip& source, const std::vector<Clip>& overlays = {}) const {
    Size s = source.size();
    // An exact 16:9 source is not wider and is fitted by height. A 2000x1000 one is, and becomes
    // 1920x960 with bars above and below.
    bool wider = static_cast<double>(s.width) / s.height > 1.7777777777777777;
    Clip bg = media::image_clip(black.string(), source.duration()).positioned(center);
    if (!wider) bg = bg.resized({1920, 1080});
    Clip layer =
        (wider ? source.resized_to_width(1920) : source.resized_to_height(1080)).positioned(center);
    // Later layers are drawn over earlier ones, so the background must come first.
    std::vector<Clip> layers{bg, layer};
    layers.insert(layers.end(), overlays.begin(), overlays.end());
    return media::composite(layers);
  }

  // Needs at least one clip, because back() is called on the result.
  static Clip timeline(const std::vector<Clip>& framed) {
    std::vector<Clip> faded;
    double idx = 0;
    for (size_t k = 0; k < framed.size(); ++k) {
      Clip c = framed[k].with({EffectKind::audio_fade_in, 1}).with({EffectKind::audio_fade_out, 1});
      if (k == 0)
        c = c.with({EffectKind::fade_in, 1});
      else
        c = c.starting_at(idx).with({EffectKind::crossfade_in, 1});
      // The next clip starts a second before this one ends: two clips of 4 s start at 0 and 3 and
      // last 7 s together.
      idx += framed[k].duration() - 1;
      faded.push_back(c);
    }
    faded.back() = faded.back().with({EffectKind::fade_out, 1});
    return media::composite(faded);
  }

  // The timeline is wrapped in a composition of its own, so it is a single layer of the recap.
  Clip recap(const std::vector<Clip>& sources) const {
    std::vector<Clip> f;
    for (const Clip& s : sources) f.push_back(framed(s));
    return media::composite({timeline(f)});
  }
};

}  // namespace recap::test

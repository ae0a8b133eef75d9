#include "app/recap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/compose.hpp"
#include "platform/error.hpp"

namespace recap::app {

namespace fs = std::filesystem;

namespace {

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

}  // namespace

std::string preview_file(const std::string& output_file) {
  const fs::path out(output_file);
  return (out.parent_path() / (out.stem().string() + ".preview" + out.extension().string()))
      .string();
}

media::RenderSettings preview_settings(media::RenderSettings settings) {
  settings.canvas_height = 360;
  settings.preset = "ultrafast";
  settings.crf = 23;
  // A draft's encoder is light and its pictures small, so decoding is what it waits for:
  // more decoder threads, no deblocking, the cheapest scaling, and the next clips' feeds
  // opened far ahead to decode into longer queues (about 270 pictures of 640x360) beside the
  // one playing.
  settings.decode.decoder_threads = 8;
  settings.decode.skip_loop_filter = true;
  settings.decode.scaling = media::ScalingQuality::fast;
  settings.lookahead_seconds = 40;
  settings.queue_bytes = 96u << 20;
  // Half the pictures of a 60 fps recap to draw and encode, and twice the time each feed's
  // queue covers; the times of cuts, fades and captions stay those of the recap.
  settings.max_frame_rate = std::min(settings.max_frame_rate, 30.0);
  return settings;
}

void generate_recap(const config::RecapOptions& options, Console& console,
                    const RunControl& control) {
  const RecapComposition composition =
      compose_recap(options, console, [&](const std::string& line) { console.line(line); });

  console.line("Saving recap...");
  media::RenderSettings settings =
      control.preview ? preview_settings(control.render) : control.render;
  settings.cancel = control.cancel;
  settings.chapters = composition.chapters;
  const std::string output =
      control.preview ? preview_file(options.output_file) : options.output_file;
  std::mutex damage_lock;
  std::vector<media::SourceDamage> damage;
  settings.on_damage = [&](const media::SourceDamage& d) {
    std::lock_guard<std::mutex> hold(damage_lock);
    damage.push_back(d);
  };
  if (control.before_render) control.before_render();
  media::render(composition.recap, output, settings, control.progress);
  if (control.after_render) control.after_render();
  // Damage the render passed over, said once for each row whose clip met it.
  const std::vector<media::Clip>& clips = composition.video_clips;
  // A clip drawn in two parts of the render is told by each: their stretches are one.
  for (size_t i = 0; i < clips.size(); ++i) {
    std::optional<media::SourceDamage> met;
    for (const media::SourceDamage& d : damage)
      if (d.path == clips[i].source().path && std::abs(d.cut_start - clips[i].cut_start()) < 1e-6) {
        if (!met) met = d;
        met->from = std::min(met->from, d.from);
        met->to = std::max(met->to, d.to);
      }
    if (met)
      console.line("Warning: row " + std::to_string(composition.rows[i]) + " (" +
                   in_quotes(met->path) + "): the file is damaged between " +
                   seconds_text(met->from) + " s and " + seconds_text(met->to) +
                   " s; the recap plays on past the damage as players do.");
  }
}

}  // namespace recap::app

// Short-time features of a song's sound: pitch classes, timbre, loudness and onsets.
#pragma once

#include <array>
#include <vector>

#include "platform/chorus/chorus.hpp"

namespace recap::chorus {

inline constexpr int analysis_rate = 11025;

// Features on two time scales: onsets on short hops (for the beat), the rest pooled into
// frames of `frame_seconds` (for the structure).
struct Features {
  double hop_seconds = 0;
  std::vector<float> onset;           // per hop: rise of the log spectrum
  std::vector<float> hop_loudness;    // per hop: dB relative to full scale
  std::vector<float> hop_brightness;  // per hop: dB of the energy above 1.5 kHz over that below
  double frame_seconds = 0;
  std::vector<std::array<float, 12>> chroma;  // per frame, summed, not normalised
  std::vector<std::vector<float>> timbre;     // per frame: log energies of bands
  std::vector<float> loudness;                // per frame: dB relative to full scale
  std::vector<float> brightness;              // per frame: as hop_brightness
};

// Computes the features of `sound` (at analysis_rate). Frames are pooled from
// `hops_per_frame` hops.
Features compute_features(const Sound& sound, int hops_per_frame);

// The level (dB) that a tenth of the frames reach or pass: the song's loud parts, which
// loudness scores are measured against. 0 for no frames.
double loud_reference(const std::vector<float>& db);

}  // namespace recap::chorus

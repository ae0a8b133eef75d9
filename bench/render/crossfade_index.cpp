// What the recap's crossfaded sound and its MP4 chapters cost: the gain ride that holds a
// crossfade's true peak at the ceiling, per one-second overlap of two loud clips, against
// the second of sound it rides; and finishing an MP4 whose index moves to the front with
// the chapter list added here, against the muxer's own faststart pass, on the same file.
//
//   bench_crossfade_index FOLDER [FRAMES]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/media/io/encoder.hpp"
#include "platform/media/io/ffmpeg.hpp"
#include "platform/media/source/loudness.hpp"

namespace {

using namespace recap::media;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A second of beats over a low tone, levelled as the renderer levels clips.
StereoBuffer beats(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-1, 1);
  StereoBuffer b;
  for (int i = 0; i < 48000; ++i) {
    const auto beat = static_cast<float>(std::exp(-(i % 6000) / 300.0));
    const auto tone = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 60 * i / 48000));
    b.left.push_back(tone + beat * noise(random));
    b.right.push_back(tone + beat * noise(random));
  }
  normalize_loudness(b, -14, -1);
  return b;
}

void ride() {
  const int overlaps = 20;
  double total = 0, worst = 0;
  int ridden = 0;
  for (int k = 0; k < overlaps; ++k) {
    const StereoBuffer a = beats(2 * k + 1), b = beats(2 * k + 2);
    StereoBuffer mix;
    for (int i = 0; i < 48000; ++i) {
      const double x = (i + 0.5) / 48000 * std::numbers::pi / 2;
      mix.left.push_back(static_cast<float>(std::cos(x) * a.left[i] + std::sin(x) * b.left[i]));
      mix.right.push_back(static_cast<float>(std::cos(x) * a.right[i] + std::sin(x) * b.right[i]));
    }
    const auto t = Clock::now();
    ridden += !peak_ride(mix, -1).empty();
    const double s = seconds_since(t);
    total += s;
    worst = std::max(worst, s);
  }
  std::printf(
      "gain ride: %.1f ms per 1 s overlap (worst %.1f ms; %d of %d needed riding), "
      "%.2f %% of the sound's own time\n",
      1000 * total / overlaps, 1000 * worst, ridden, overlaps, 100 * total / overlaps);
}

// Encodes `frames` frames of noise (large, so that the file is big) and times finish().
double finish_time(const std::string& file, int frames, const std::vector<Chapter>& chapters,
                   std::uintmax_t& size) {
  EncoderConfig config{{1280, 720}, {30, 1}, 1, "ultrafast", 192000};
  Encoder encoder(file, file, ".mp4", config, chapters, frames / 30.0);
  av::Frame f = av::video_frame(1280, 720, AV_PIX_FMT_YUV420P);
  std::mt19937 random(7);
  std::vector<float> silence(1600, 0.f);
  for (int i = 0; i < frames; ++i) {
    for (int p = 0; p < 3; ++p) {
      const int h = p == 0 ? 720 : 360, w = p == 0 ? 1280 : 640;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 4) {
          const std::uint32_t r = random();
          std::memcpy(f->data[p] + y * f->linesize[p] + x, &r, 4);
        }
    }
    encoder.video(f.get());
    encoder.audio(silence.data(), silence.data(), silence.size());
  }
  const auto t = Clock::now();
  encoder.finish();
  const double s = seconds_since(t);
  size = std::filesystem::file_size(file);
  return s;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [FRAMES]\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::filesystem::path folder = argv[1];
  const int frames = argc > 2 ? std::atoi(argv[2]) : 150;
  ride();
  std::vector<Chapter> chapters;
  for (int k = 0; k < 10; ++k)
    chapters.push_back({k * frames / 300.0, "Chapter " + std::to_string(k)});
  std::uintmax_t size_muxer = 0, size_here = 0;
  double muxer = 1e9, here = 1e9;
  for (int round = 0; round < 3; ++round) {
    muxer = std::min(muxer, finish_time((folder / "muxer.mp4").string(), frames, {}, size_muxer));
    here = std::min(here, finish_time((folder / "here.mp4").string(), frames, chapters, size_here));
  }
  std::printf(
      "finishing a %.0f MB MP4 (best of 3): muxer's faststart %.3f s, index moved here "
      "with 10 chapters %.3f s, ratio %.2f\n",
      size_muxer / 1e6, muxer, here, here / muxer);
  std::filesystem::remove(folder / "muxer.mp4");
  std::filesystem::remove(folder / "here.mp4");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

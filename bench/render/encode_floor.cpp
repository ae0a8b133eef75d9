// The encode floor: a synthetic picture (FFmpeg's testsrc2 pattern with moving noise, the
// same kind of picture as the benchmark's sources) and a tone, encoded with the renderer's
// own encoder and settings, with no decoding, scaling or compositing at all.
//
//   bench_encode_floor OUTPUT SECONDS FPS_NUM [FPS_DEN [PRESET [CRF]]]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "platform/media/io/encoder.hpp"
#include "platform/media/io/ffmpeg.hpp"

namespace {

using namespace recap::media;

int run(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTPUT SECONDS FPS_NUM [FPS_DEN [PRESET [CRF]]]\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const std::string output = argv[1];
  const double seconds = std::atof(argv[2]);
  Rational rate{std::atoi(argv[3]), argc > 4 ? std::atoi(argv[4]) : 1};
  EncoderConfig config{{1920, 1080},
                       rate,
                       argc > 6 ? std::atoi(argv[6]) : 20,
                       argc > 5 ? argv[5] : "medium",
                       192000};
  // Only this count ends the encoding: the pattern source is given no duration and would run on
  // for ever.
  const std::int64_t frames = frame_at(seconds, rate);

  av::Graph graph(avfilter_graph_alloc());
  AVFilterContext* sink = nullptr;
  av::check(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                         nullptr, graph.get()),
            "floor", "sink");
  // The names are seen from outside the chain: this open "input" is the sink's, and the chain's
  // unlabelled output is linked to it under the name "out".
  AVFilterInOut* inputs = avfilter_inout_alloc();
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  // The pattern runs at the encoder's own rate, so each picture pulled from the sink is one output
  // frame.
  std::string chain = "testsrc2=s=1920x1080:r=" + std::to_string(rate.num) + "/" +
                      std::to_string(rate.den) + ",format=yuv420p";
  AVFilterInOut* outputs = nullptr;
  int rc = avfilter_graph_parse_ptr(graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
  // Parsing leaves in these lists whatever ends are still open. They are freed before the result
  // is checked, so that a failed parse releases them too.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  av::check(rc, "floor", "graph");
  av::check(avfilter_graph_config(graph.get(), nullptr), "floor", "graph");

  Encoder encoder(output, output, extension_of(output), config);
  av::Frame frame = av::make_frame();
  std::vector<float> left, right;
  for (std::int64_t i = 0; i < frames; ++i) {
    av::check(av_buffersink_get_frame(sink, frame.get()), "floor", "pattern");
    encoder.video(frame.get());
    // Drops the picture's buffers so that the same frame can take the next one.
    av_frame_unref(frame.get());
    // Taking both ends from frame numbers makes each stretch of sound begin where the last ended.
    // The length may vary: at 30000/1001 frames per second a frame spans 1601.6 samples of 48 kHz
    // sound. The sine below uses the absolute sample number, so the tone runs on unbroken between
    // frames.
    std::int64_t s0 = first_sample_of_frame(i, rate), s1 = first_sample_of_frame(i + 1, rate);
    left.resize(s1 - s0);
    right.resize(s1 - s0);
    for (std::int64_t s = s0; s < s1; ++s)
      left[s - s0] = right[s - s0] =
          0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * s / 48000));
    encoder.audio(left.data(), right.data(), left.size());
  }
  encoder.finish();
  return 0;
}

}  // namespace

// Exceptions end with status 1, which a calling script can tell from the 2 of a wrong command
// line.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_encode_floor: %s\n", e.what());
    return 1;
  }
}

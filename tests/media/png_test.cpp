/*
 * Writes small pictures with write_png and reads them back through FFmpeg's decoder, comparing
 * size, pixel format and every byte. The pixels come from a fixed pattern, and decode_png packs
 * the decoded rows so that they compare directly with the buffer that was written. Further tests
 * write over an existing file and check which error type bad arguments and an unwritable place
 * give.
 */
#include "platform/media/io/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/error.hpp"
#include "platform/media/io/ffmpeg.hpp"
#include "tests/support/support.hpp"

namespace recap::media {
namespace {

struct Decoded {
  int width = 0, height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  std::vector<std::uint8_t> pixels;  // rows packed, as the format stores them
};

Decoded decode_png(const std::string& path) {
  av::FormatInput input = av::open_input(path);
  const AVStream* stream = input->streams[0];
  av::CodecContext decoder = av::open_decoder(path, stream, 1);
  av::Packet packet = av::make_packet();
  av::Frame scratch = av::make_frame();
  Decoded out;
  auto take = [&](const AVFrame* f) {
    out.width = f->width;
    out.height = f->height;
    out.format = static_cast<AVPixelFormat>(f->format);
    // Anything but RGBA is counted as three bytes a pixel, so the pixels mean something only when
    // the format is one of the two the tests expect.
    const int channels = out.format == AV_PIX_FMT_RGBA ? 4 : 3;
    // Rows are copied one at a time because linesize may include padding after the visible pixels.
    for (int y = 0; y < f->height; ++y) {
      const std::uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
      out.pixels.insert(out.pixels.end(), row, row + f->width * channels);
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    av::decode_packet(decoder.get(), packet.get(), scratch.get(), path, take);
    av_packet_unref(packet.get());
  }
  // A null packet drains the decoder, which may still hold the picture after the last packet.
  av::decode_packet(decoder.get(), nullptr, scratch.get(), path, take);
  return out;
}

// Every byte different from its neighbours, so that a swapped channel, a dropped row or
// a stride mistake shows.
std::vector<std::uint8_t> pattern(int width, int height, int channels) {
  std::vector<std::uint8_t> p(static_cast<size_t>(width * height * channels));
  // Neighbours differ by 37 or 38 modulo 256: byte 6 is 222 and byte 7 is (259 + 1) % 256 = 4.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % 256);
  return p;
}

TEST(WritePng, PixelsReadBackExactly) {
  struct Case {
    PngLayout layout;
    int channels;
    AVPixelFormat decoded_as;
    int width, height;
  };
  // Odd widths: rows whose length is no multiple of the encoder's alignment.
  for (const Case& c : {Case{PngLayout::rgb, 3, AV_PIX_FMT_RGB24, 33, 7},
                        Case{PngLayout::rgba, 4, AV_PIX_FMT_RGBA, 17, 5},
                        Case{PngLayout::rgb, 3, AV_PIX_FMT_RGB24, 1, 1}}) {
    SCOPED_TRACE(c.channels);
    test::TempDir dir;
    const std::string path = (dir / "p.png").string();
    const auto pixels = pattern(c.width, c.height, c.channels);
    write_png(path, c.width, c.height, c.layout, pixels);
    Decoded d = decode_png(path);
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.format, c.decoded_as);
    EXPECT_EQ(d.pixels, pixels);
  }
}

TEST(WritePng, ReplacesAnExistingFile) {
  test::TempDir dir;
  const std::string path = (dir / "p.png").string();
  // The old content is no PNG and far longer than a 1x1 picture, so decoding works only if the new
  // file took its place from the first byte.
  test::write_file(path, std::string(100000, 'x'));
  const std::vector<std::uint8_t> red{255, 0, 0};
  write_png(path, 1, 1, PngLayout::rgb, red);
  EXPECT_EQ(decode_png(path).pixels, red);
}

TEST(WritePng, RefusesBadSizesAndUnwritablePlaces) {
  test::TempDir dir;
  const std::string path = (dir / "p.png").string();
  const std::vector<std::uint8_t> six(6);
  EXPECT_THROW(write_png(path, 0, 2, PngLayout::rgb, {}), ValueError);
  EXPECT_THROW(write_png(path, 2, -1, PngLayout::rgb, {}), ValueError);
  // Two RGB pixels are not two RGBA pixels.
  EXPECT_THROW(write_png(path, 2, 1, PngLayout::rgba, six), ValueError);
  // Size and buffer agree here (2 x 1 x 3 = 6 bytes), so what fails is the place, and that is a
  // MediaError naming the path rather than a ValueError.
  const std::string nowhere = (dir / "missing" / "p.png").string();
  try {
    write_png(nowhere, 2, 1, PngLayout::rgb, six);
    FAIL() << "wrote into a missing folder";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace recap::media

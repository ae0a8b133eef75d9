// Picture and sound stay together through a recap, whatever the sound's codec brings with it
// (encoder delay, priming samples, pre-skip, start padding): each source has a flash in its
// picture and a click in its sound at the same moment, is encoded as people's files are,
// and the recap must put the click where the source itself plays it against the flash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/media_render/fixtures.hpp"

namespace recap::test {
namespace {

std::string q(const fs::path& p) { return shell_quote(p.string()); }

constexpr int fps = 25;
// Where the flash and the click are made, in seconds from the start of the generated source.
constexpr double flash_at = 2.0;

struct Codec {
  const char* name;  // the fixture's file name, which says its container
  const char* video;
  const char* audio;
  const char* extra = "";
};

// The sound of a file as it plays, mono at 48 kHz from the file's start: each sample where
// its time stamps put it, as players put it (the ffmpeg tool left alone lets holes of up to
// 0.1 s close up).
std::vector<float> sound_of(const fs::path& file) {
  RunResult r = run({"ffmpeg", "-v", "error", "-i", file.string(), "-vn", "-af",
                     "aresample=async=1:min_hard_comp=0.005:first_pts=0", "-ac", "1", "-ar",
                     "48000", "-f", "f32le", "-"});
  if (r.status != 0) throw std::runtime_error("cannot decode the sound of " + file.string());
  std::vector<float> s(r.out.size() / sizeof(float));
  std::memcpy(s.data(), r.out.data(), s.size() * sizeof(float));
  return s;
}

// The first moment in [from, to) seconds where the sound reaches a third of its peak there.
double click_time(const std::vector<float>& s, double from, double to) {
  size_t a = static_cast<size_t>(from * 48000), b = std::min(s.size(), size_t(to * 48000));
  float peak = 0;
  for (size_t i = a; i < b; ++i) peak = std::max(peak, std::abs(s[i]));
  if (peak < 0.01f) return -1;
  for (size_t i = a; i < b; ++i)
    if (std::abs(s[i]) >= peak / 3) return static_cast<double>(i) / 48000;
  return -1;
}

// How bright the middle of each picture is, in presentation order.
std::vector<int> brightness(const fs::path& file) {
  RunResult r =
      run({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0", "-vsync", "passthrough",
           "-vf", "scale=16:9", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  if (r.status != 0) throw std::runtime_error("cannot decode the picture of " + file.string());
  std::vector<int> out;
  for (size_t at = 0; at + 16 * 9 <= r.out.size(); at += 16 * 9)
    out.push_back(static_cast<unsigned char>(r.out[at + 4 * 16 + 8]));
  return out;
}

// The first bright picture's time in the source as it plays.
double flash_time(const fs::path& file) {
  std::vector<int> lit = brightness(file);
  std::vector<double> times = picture_times(file, fps);
  for (size_t i = 0; i < lit.size() && i < times.size(); ++i)
    if (lit[i] > 128) return times[i];
  return -1;
}

// One recap of every kind of sound in turn: the sound's offset against the picture (click
// minus flash) in the recap must be the source's own, within 10 ms. The pictures are coded as
// encoders code them by default (B-frames, alternate reference frames), which moves their
// time stamps against the sound's.
TEST(Sync, EachSoundCodecKeepsItsPlaceAgainstThePicture) {
  const std::vector<Codec> codecs = {
      {"aac.mp4", "libx264 -preset veryfast", "aac"},
      {"aac-fragmented.mp4", "libx264 -preset veryfast", "aac",
       "-movflags frag_keyframe+empty_moov+default_base_moof"},
      {"aac.mkv", "libx264 -preset veryfast", "aac"},
      {"aac-44k.mkv", "libx264 -preset veryfast", "aac", "-ar 44100"},
      {"mp3.mkv", "libx264 -preset veryfast", "libmp3lame"},
      {"vorbis.webm", "libvpx -b:v 200k -auto-alt-ref 1 -lag-in-frames 16", "libvorbis"},
      {"opus.webm", "libvpx -b:v 200k -auto-alt-ref 1 -lag-in-frames 16", "libopus"},
      {"opus.mkv", "libx264 -preset veryfast", "libopus"},
      {"vorbis.ogv", "libtheora", "libvorbis"},
      {"wma.wmv", "wmv2", "wmav2", "-ar 44100"},
      {"mp2.mpg", "mpeg2video -bf 2", "mp2", "-f mpeg"},
      {"mp2.ts", "mpeg2video -bf 2", "mp2", "-f mpegts"},
      {"ac3.mkv", "libx264 -preset veryfast", "ac3"},
      {"pcm.mov", "libx264 -preset veryfast", "pcm_s16le"},
  };
  TempDir dir;
  Builder b(dir);
  // Each source is cut twice: from its start, where start padding and priming samples are
  // to be dropped, and from the middle, where the sound is sought on its own. The clips'
  // lengths are whole frames, so that each starts on a frame of the recap.
  struct Cut {
    size_t codec;
    double from, length, flash, click;  // in the source, as it plays
    double start = 0;                   // in the recap
  };
  std::vector<Cut> cuts;
  std::vector<Clip> clips;
  double start = 0;
  // The fixtures are made side by side: each is a few seconds of one small picture.
  std::string make;
  for (const Codec& c : codecs)
    make +=
        "ffmpeg -v error -y -f lavfi -i \"nullsrc=s=160x120:r=25:d=5,format=yuv420p,"
        "geq=lum='if(between(N," +
        std::to_string(int(flash_at * fps)) + "," + std::to_string(int(flash_at * fps) + 2) +
        "),235,16)':cb=128:cr=128\" -f lavfi -i \"aevalsrc='if(between(t," +
        std::to_string(flash_at) + "," + std::to_string(flash_at + 0.01) +
        "),0.8*sin(2*PI*1000*(t-" + std::to_string(flash_at) + ")),0)':s=48000:d=5\" -c:v " +
        c.video + " -c:a " + c.audio + " " + c.extra + " " + q(dir / c.name) + " & ";
  sh(make + "wait");
  for (size_t k = 0; k < codecs.size(); ++k) {
    const Codec& c = codecs[k];
    fs::path p = dir / c.name;
    const double flash = flash_time(p);
    const double click = click_time(sound_of(p), flash - 0.5, flash + 0.5);
    ASSERT_GT(flash, 0) << c.name;
    ASSERT_GT(click, 0) << c.name;
    for (Cut cut : {Cut{k, 0, 3.6, flash, click}, Cut{k, flash - 1.5, 3, flash, click}}) {
      cut.start = start;
      start += cut.length - 1;  // each crossfade takes a second
      clips.push_back(
          media::open_video(p.string()).subclip(cut.from, cut.from + cut.length).audio_normalize());
      cuts.push_back(cut);
    }
  }
  fs::path out = dir / "recap.mp4";
  media::RenderSettings settings = fast();
  settings.canvas_height = 180;  // what is measured is when, not how finely
  media::render(b.recap(clips), out.string(), settings);

  std::vector<int> lit = brightness(out);
  std::vector<float> sound = sound_of(out);
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(std::string(codecs[cut.codec].name) + " cut from " + std::to_string(cut.from));
    // The flash shows on the first frame at or after its time.
    const double picture = cut.start + cut.flash - cut.from;
    const int frame = static_cast<int>(std::ceil(picture * fps - 1e-3));
    ASSERT_LT(static_cast<size_t>(frame), lit.size());
    EXPECT_LT(lit[frame - 1], 128) << "the flash shows early";
    EXPECT_GT(lit[frame], 128) << "the flash is not shown at " << picture << " s";
    // The click sounds where the source plays it against the flash.
    const double heard = click_time(sound, picture - 0.4, picture + 0.4);
    const double error_ms = (heard - picture - (cut.click - cut.flash)) * 1000;
    std::printf("%-20s cut from %.3f s: source %+6.1f ms, recap %+6.1f ms\n",
                codecs[cut.codec].name, cut.from, (cut.click - cut.flash) * 1000,
                (heard - picture) * 1000);
    EXPECT_LE(std::abs(error_ms), 10) << "the sound runs " << -error_ms << " ms ahead";
  }
}

}  // namespace
}  // namespace recap::test

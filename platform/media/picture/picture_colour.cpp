#include "platform/media/picture/picture_colour.hpp"

#include <algorithm>
#include <initializer_list>

#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {
namespace {

constexpr int unspecified = 2;
constexpr int bt709 = 1;
constexpr int bt470bg = 5;
constexpr int smpte170m = 6;
constexpr int bt2020 = 9;
constexpr int linear = 8;
constexpr int pq = 16;
constexpr int hlg = 18;

bool among(int value, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Players take an untagged picture this large for HD video, anything smaller for SD.
bool is_hd(Size size) { return size.width >= 1280 || size.height > 576; }

// Matrices the converter knows (RGB, ICtCp and the chromaticity-derived ones included).
bool known_matrix(int m) { return among(m, {0, 1, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}); }

// Primaries no player maps on an ordinary screen: the SD and HD families lie close enough
// to BT.709 to be shown as they are.
bool narrow_primaries(int p) { return among(p, {1, 4, 5, 6, 7, 22}); }
bool wide_primaries(int p) { return among(p, {8, 9, 10, 11, 12}); }

// Transfers shown as the screen's own SDR curve, without conversion.
bool sdr_transfer(int t) { return among(t, {1, 4, 5, 6, 7, 11, 12, 13, 14, 15}); }
// Transfers that must be converted but carry no more than SDR: linear light and the logs.
bool other_transfer(int t) { return among(t, {linear, 9, 10}); }

// Of the SDR curves, the converter lacks SMPTE 240M and BT.1361, both BT.709 in all that
// matters on a screen.
int converter_transfer(int t) { return among(t, {7, 12}) ? bt709 : t; }

std::string setparams(const ColourTags& t) {
  return "setparams=range=" + std::string(t.range == 2 ? "pc" : "tv") +
         ":color_primaries=" + std::to_string(t.primaries) +
         ":color_trc=" + std::to_string(converter_transfer(t.transfer)) +
         ":colorspace=" + std::to_string(t.matrix);
}

}  // namespace

ColourPlan plan_colour(ColourTags tags, Size size, bool rgb) {
  ColourPlan plan;
  if (rgb) return plan;
  ColourTags& s = plan.source;
  s = tags;
  if (s.range != 2) s.range = 1;
  std::string problem;
  auto note = [&](const std::string& what) {
    if (!problem.empty()) problem += "; ";
    problem += what;
  };

  if (s.matrix == unspecified) {
    s.matrix = is_hd(size) ? bt709 : smpte170m;
  } else if (!known_matrix(s.matrix)) {
    note("its colour matrix (number " + std::to_string(s.matrix) +
         ") is not one the program knows, so it is read as BT.709");
    s.matrix = bt709;
  }
  const bool hdr = s.transfer == pq || s.transfer == hlg;
  if (s.primaries == unspecified) {
    // HDR video is BT.2020 video even when the primaries are left out.
    s.primaries = hdr ? bt2020 : is_hd(size) ? bt709 : size.height == 576 ? bt470bg : smpte170m;
  } else if (!narrow_primaries(s.primaries) && !wide_primaries(s.primaries)) {
    note("its colour primaries (number " + std::to_string(s.primaries) +
         ") are not ones the program knows, so they are read as BT.709");
    s.primaries = bt709;
  }
  if (s.transfer == unspecified) {
    s.transfer = bt709;
  } else if (!hdr && !sdr_transfer(s.transfer) && !other_transfer(s.transfer)) {
    note("its transfer curve (number " + std::to_string(s.transfer) +
         ") is not one the program knows, so it is shown as ordinary video");
    s.transfer = bt709;
  }

  if (hdr)
    plan.path = ColourPath::tone_map;
  else if (wide_primaries(s.primaries) || other_transfer(s.transfer))
    plan.path = ColourPath::gamut;
  else if (s.matrix != bt709)
    plan.path = ColourPath::matrix;
  plan.problem = problem;
  return plan;
}

ColourTags colour_tags(const AVFrame* frame) {
  return {frame->colorspace, frame->color_primaries, frame->color_trc, frame->color_range};
}

bool colour_filters_available(ColourPath path, const std::vector<std::string>& missing) {
  auto has = [&](const char* name) { return av::has_filter(name, missing); };
  switch (path) {
    case ColourPath::as_is:
      return true;
    case ColourPath::matrix:
    case ColourPath::gamut:
      return has("zscale") && has("setparams");
    case ColourPath::tone_map:
      return has("zscale") && has("setparams") && has("tonemap");
  }
  return false;
}

std::string colour_filters(const ColourPlan& plan, const std::string& pixel_format) {
  const ColourTags& s = plan.source;
  const std::string out = ",format=" + pixel_format;
  switch (plan.path) {
    case ColourPath::as_is:
      return "";
    case ColourPath::matrix:
      return setparams(s) + ",zscale=m=1:r=limited" + out;
    case ColourPath::gamut: {
      // An SDR curve stays as it is: only the primaries move. Linear light and the logs
      // are brought to the BT.709 curve.
      int t = other_transfer(s.transfer) ? bt709 : converter_transfer(s.transfer);
      return setparams(s) + ",zscale=p=1:t=" + std::to_string(t) + ":m=1:r=limited" + out;
    }
    case ColourPath::tone_map:
      // Linear light with SDR white at 1.0, the primaries mapped in linear light, the
      // highlights rolled off (Hable's curve, without desaturation, so saturated colours
      // stay saturated), then the BT.709 curve and matrix.
      return setparams(s) +
             ",zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=1,tonemap=tonemap=hable:desat=0,"
             "zscale=t=1:m=1:r=limited" +
             out;
  }
  return "";
}

}  // namespace recap::media

// How a source's pictures reach the recap's colours (BT.709, limited range, SDR), as a
// player on an ordinary screen shows them: the matrix, range, primaries and transfer each
// picture is tagged with, or, where it is untagged, what players assume from its size.
#pragma once

#include <string>
#include <vector>

#include "platform/media/base/types.hpp"

struct AVFrame;

namespace recap::media {

// Colour tags as ITU-T H.273 numbers them (2: unspecified); range 0 unspecified, 1 limited
// (TV), 2 full (PC).
struct ColourTags {
  int matrix = 2;
  int primaries = 2;
  int transfer = 2;
  int range = 0;
  bool operator==(const ColourTags&) const = default;
};

enum class ColourPath {
  as_is,     // already BT.709 or within its family: only scaled (and the range mended)
  matrix,    // another YUV matrix (BT.601, SMPTE 240M, ...): re-encoded as BT.709
  gamut,     // wide primaries (BT.2020, P3, ...) or an unusual transfer: mapped into BT.709
  tone_map,  // HDR (PQ or HLG): tone-mapped to SDR, then mapped into BT.709
};

struct ColourPlan {
  ColourPath path = ColourPath::as_is;
  ColourTags source;    // the tags resolved: nothing unspecified where a conversion needs it
  std::string problem;  // what cannot be honoured, as a clause after the file name; or empty
  bool operator==(const ColourPlan&) const = default;
};

// `rgb` for pictures stored as RGB (PNG and the like), which the scaler turns into BT.709 YUV
// itself; `size` is the stored size, from which untagged video is judged SD or HD.
ColourPlan plan_colour(ColourTags tags, Size size, bool rgb);

// The tags a decoded picture carries.
ColourTags colour_tags(const AVFrame* frame);

// Whether this build of libavfilter has what the path needs (zscale, and tonemap to map HDR),
// short of the filters in `missing`.
bool colour_filters_available(ColourPath path, const std::vector<std::string>& missing = {});

// The filters (from "setparams" on, ending in the given pixel format) that convert pictures
// of `plan` into the recap's colours; empty for ColourPath::as_is.
std::string colour_filters(const ColourPlan& plan, const std::string& pixel_format);

}  // namespace recap::media

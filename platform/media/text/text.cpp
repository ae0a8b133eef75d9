#include "platform/media/text/text.hpp"

extern "C" {
#include <ass/ass.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/error.hpp"
#include "platform/media/text/text_font.hpp"
#include "platform/media/text/text_markup.hpp"
#include "platform/media/text/text_wrap.hpp"
#include "platform/wording.hpp"

namespace recap::media {
namespace {

struct LibraryDone {
  void operator()(ASS_Library* library) const { ass_library_done(library); }
};
struct RendererDone {
  void operator()(ASS_Renderer* renderer) const { ass_renderer_done(renderer); }
};
struct TrackDone {
  void operator()(ASS_Track* track) const { ass_free_track(track); }
};
using LibraryPtr = std::unique_ptr<ASS_Library, LibraryDone>;
using RendererPtr = std::unique_ptr<ASS_Renderer, RendererDone>;
using TrackPtr = std::unique_ptr<ASS_Track, TrackDone>;

// Lengths of a style are given for a frame this many lines high.
constexpr int reference_height = 1080;

// libass reports font lookups, missing glyphs and the like; none of it is for our users.
void drop_message(int, const char*, va_list, void*) {}

// libass keeps the strings of its styles and events and frees them with free().
char* c_copy(const std::string& s) {
  char* copy = strdup(s.c_str());
  if (!copy) throw std::bad_alloc();
  return copy;
}

// libass colours are 0xRRGGBBTT with TT the transparency (0 opaque).
std::uint32_t ass_colour(Rgba c) {
  return std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(255 - c.a)};
}

// libass keeps a style's alignment in its own form (as the older SSA scripts wrote it), not
// the numpad digits of ASS files: 1, 2, 3 for left, centre, right, plus 4 for the top and
// 8 for the middle.
int ass_alignment(Position p) {
  const int column = p.x == HPos::left ? 1 : p.x == HPos::center ? 2 : 3;
  const int row = p.y == VPos::bottom ? 0 : p.y == VPos::center ? 8 : 4;
  return row + column;
}

// The inked part of one libass image in frame coordinates: libass pads its masks.
struct Box {
  int x0, y0, x1, y1;
};
Box ink_box(const ASS_Image& i) {
  Box box{i.dst_x + i.w, i.dst_y + i.h, i.dst_x, i.dst_y};
  for (int y = 0; y < i.h; ++y) {
    const unsigned char* row = i.bitmap + static_cast<std::ptrdiff_t>(y) * i.stride;
    int first = 0;
    while (first < i.w && row[first] == 0) ++first;
    if (first == i.w) continue;
    int last = i.w - 1;
    while (row[last] == 0) --last;
    box.x0 = std::min(box.x0, i.dst_x + first);
    box.x1 = std::max(box.x1, i.dst_x + last + 1);
    box.y0 = std::min(box.y0, i.dst_y + y);
    box.y1 = std::max(box.y1, i.dst_y + y + 1);
  }
  return box;
}

// Blends libass's coverage masks, in the order given, over a transparent picture of their
// joint inked bounds (cut to the frame) in premultiplied RGBA.
TextImage composite(const ASS_Image* images, Size frame) {
  int x0 = frame.width, y0 = frame.height, x1 = 0, y1 = 0;
  for (const ASS_Image* i = images; i; i = i->next) {
    if (i->w <= 0 || i->h <= 0 || (i->color & 0xFF) == 0xFF) continue;
    const Box box = ink_box(*i);
    x0 = std::min(x0, std::max(box.x0, 0));
    y0 = std::min(y0, std::max(box.y0, 0));
    x1 = std::max(x1, std::min(box.x1, frame.width));
    y1 = std::max(y1, std::min(box.y1, frame.height));
  }
  TextImage out;
  if (x1 <= x0 || y1 <= y0) return out;
  out.x = x0;
  out.y = y0;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  for (const ASS_Image* i = images; i; i = i->next) {
    const unsigned opacity = 255 - (i->color & 0xFF);
    if (i->w <= 0 || i->h <= 0 || opacity == 0) continue;
    const unsigned r = i->color >> 24, g = i->color >> 16 & 0xFF, b = i->color >> 8 & 0xFF;
    const int left = std::max(i->dst_x, x0), right = std::min(i->dst_x + i->w, x1);
    const int top = std::max(i->dst_y, y0), bottom = std::min(i->dst_y + i->h, y1);
    for (int y = top; y < bottom; ++y) {
      const unsigned char* mask = i->bitmap + static_cast<std::ptrdiff_t>(y - i->dst_y) * i->stride;
      std::uint8_t* row = out.rgba.data() + (static_cast<std::size_t>(y - y0) * out.width) * 4;
      for (int x = left; x < right; ++x) {
        const unsigned coverage = mask[x - i->dst_x];
        if (coverage == 0) continue;
        // alpha in 0..65025 (coverage times opacity), then to 0..255 with rounding.
        const unsigned a16 = coverage * opacity;
        const unsigned a = (a16 + 127) / 255;
        std::uint8_t* px = row + static_cast<std::size_t>(x - x0) * 4;
        const unsigned keep = 255 - a;
        px[0] = static_cast<std::uint8_t>((r * a16 + 32512) / 65025 + (px[0] * keep + 127) / 255);
        px[1] = static_cast<std::uint8_t>((g * a16 + 32512) / 65025 + (px[1] * keep + 127) / 255);
        px[2] = static_cast<std::uint8_t>((b * a16 + 32512) / 65025 + (px[2] * keep + 127) / 255);
        px[3] = static_cast<std::uint8_t>(a + (px[3] * keep + 127) / 255);
      }
    }
  }
  return out;
}

}  // namespace

struct TextRenderer::Impl {
  Size frame;
  LibraryPtr library;
  RendererPtr renderer;
  TrackPtr track;
  int style_id = 0;
  int margin_x = 0;  // in frame pixels
  int outline = 0;   // in frame pixels, rounded up

  TextImage draw(const std::string& text) {
    ASS_Track* t = track.get();
    ass_flush_events(t);
    const int id = ass_alloc_event(t);
    ASS_Event& event = t->events[id];
    event.Start = 0;
    event.Duration = 1000;
    event.ReadOrder = id;
    event.Style = style_id;
    event.Text = c_copy(to_event_text(text));
    int changed = 0;
    return composite(ass_render_frame(renderer.get(), t, 0, &changed), frame);
  }

  // Ink may stand out of the room between the margins by the outline and a pixel or two
  // of side bearing; more than that, or ink cut off at the frame's edge, means a word too
  // long for any line.
  bool runs_over(const TextImage& image) const {
    const int slack = outline + 2;
    const int right = image.x + image.width;
    return image.x < margin_x - slack || right > frame.width - margin_x + slack || image.x <= 0 ||
           right >= frame.width;
  }
};

TextRenderer::TextRenderer(const TextStyle& style, Size frame, Position position)
    : impl_(std::make_unique<Impl>()) {
  if (frame.width <= 0 || frame.height <= 0) {
    throw ValueError("a text frame must have a positive size, not " + std::to_string(frame.width) +
                     "x" + std::to_string(frame.height));
  }
  if (!(style.font_size > 0)) {
    throw ValueError("a font size must be more than 0, not " + number_text(style.font_size));
  }
  const FontFile font = load_font_file(style.font_file);
  impl_->frame = frame;

  impl_->library.reset(ass_library_init());
  if (!impl_->library) throw MediaError("cannot start libass for drawing text");
  ass_set_message_cb(impl_->library.get(), drop_message, nullptr);
  // libass makes its own copy of the bytes; fonts added before the font lookup is set up
  // below come first in it, ahead of every system font.
  ass_add_font(impl_->library.get(), font.family.c_str(), font.bytes.data(),
               static_cast<int>(font.bytes.size()));

  impl_->renderer.reset(ass_renderer_init(impl_->library.get()));
  if (!impl_->renderer) throw MediaError("cannot start libass for drawing text");
  ASS_Renderer* renderer = impl_->renderer.get();
  ass_set_frame_size(renderer, frame.width, frame.height);
  ass_set_storage_size(renderer, frame.width, frame.height);
  ass_set_shaper(renderer, ASS_SHAPING_COMPLEX);
  ass_set_hinting(renderer, ASS_HINTING_NONE);
  // Fontconfig only serves characters that the file lacks: the style asks for the file's
  // own full name, which libass matches in the added file first. The file is also the
  // last resort, should fontconfig be unavailable.
  ass_set_fonts(renderer, font.path.c_str(), nullptr, ASS_FONTPROVIDER_FONTCONFIG, nullptr, 1);

  impl_->track.reset(ass_new_track(impl_->library.get()));
  if (!impl_->track) throw MediaError("cannot start libass for drawing text");
  ASS_Track* track = impl_->track.get();
  track->track_type = ASS_Track::TRACK_TYPE_ASS;
  track->PlayResY = reference_height;
  track->PlayResX = std::max(
      1, static_cast<int>(std::lround(double{reference_height} * frame.width / frame.height)));
  track->ScaledBorderAndShadow = 1;
  track->WrapStyle = 0;  // smart wrapping: lines of about equal width
  track->Kerning = 1;
  // Bidirectional text is ordered over the whole caption, as an editor shows it.
  ass_track_set_feature(track, ASS_FEATURE_WHOLE_TEXT_LAYOUT, 1);
  ass_track_set_feature(track, ASS_FEATURE_BIDI_BRACKETS, 1);
  ass_track_set_feature(track, ASS_FEATURE_WRAP_UNICODE, 1);  // where libass has it

  impl_->style_id = ass_alloc_style(track);
  ASS_Style& s = track->styles[impl_->style_id];
  s.Name = c_copy("Default");
  s.FontName = c_copy(font.match_name);
  s.FontSize = style.font_size * font.line_height_per_em;
  s.PrimaryColour = ass_colour(style.fill);
  s.SecondaryColour = ass_colour(style.fill);
  s.OutlineColour = ass_colour(style.outline);
  s.BackColour = ass_colour(Rgba{0, 0, 0, 0});
  // The file's own weight and slant: libass then neither prefers another face of the
  // family nor thickens or slants this one.
  s.Bold = font.weight;
  s.Italic = font.italic ? 1 : 0;
  s.ScaleX = 1.0;
  s.ScaleY = 1.0;
  s.BorderStyle = 1;
  s.Outline = std::max(0.0, style.outline_width);
  s.Shadow = 0;
  s.Alignment = ass_alignment(position);
  s.MarginL = std::max(0, style.margin.x);
  s.MarginR = std::max(0, style.margin.x);
  s.MarginV = std::max(0, style.margin.y);
  s.Encoding = 1;
  track->default_style = impl_->style_id;
  const double scale = static_cast<double>(frame.height) / reference_height;
  impl_->margin_x = static_cast<int>(std::lround(std::max(0, style.margin.x) * scale));
  impl_->outline = static_cast<int>(std::ceil(s.Outline * scale));
}

TextRenderer::~TextRenderer() = default;
TextRenderer::TextRenderer(TextRenderer&&) noexcept = default;
TextRenderer& TextRenderer::operator=(TextRenderer&&) noexcept = default;

TextImage TextRenderer::render(const std::string& text) {
  if (text.empty()) return {};
  TextImage image = impl_->draw(text);
  if (image.empty() || !impl_->runs_over(image)) return image;
  // Rare: a word wider than a line. Measure the pieces with libass itself, so that shaping,
  // kerning and fallback fonts count, and break the word where the line is full.
  const int room = impl_->frame.width - 2 * impl_->margin_x + 2 * impl_->outline;
  const std::string broken = break_long_words(
      text, room, [this](std::string_view piece) { return impl_->draw(std::string(piece)).width; });
  return broken == text ? image : impl_->draw(broken);
}

}  // namespace recap::media

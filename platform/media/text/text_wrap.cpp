#include "platform/media/text/text_wrap.hpp"

namespace recap::media {
namespace {

// Decodes the code point at `at`; invalid bytes count as one code point each.
char32_t code_point_at(std::string_view s, std::size_t at, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[at]);
  const std::size_t n = b < 0x80           ? 1
                        : (b >> 5) == 0x6  ? 2
                        : (b >> 4) == 0xE  ? 3
                        : (b >> 3) == 0x1E ? 4
                                           : 1;
  if (n == 1 || at + n > s.size()) {
    length = 1;
    return b;
  }
  char32_t c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto next = static_cast<unsigned char>(s[at + i]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return b;
    }
    c = c << 6 | (next & 0x3F);
  }
  length = n;
  return c;
}

// Marks that attach to the character before them, in the scripts people write captions
// in; a cut before one would tear an accent or a vowel sign from its letter.
bool attaches_to_previous(char32_t c) {
  struct Range {
    char32_t first, last;
  };
  static constexpr Range ranges[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05C7},   {0x0610, 0x061A},
      {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED},   {0x0900, 0x0903},   {0x093A, 0x094F},
      {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0983},   {0x09BC, 0x09D7},   {0x0A01, 0x0A03},
      {0x0A3C, 0x0A51}, {0x0B01, 0x0B03}, {0x0BBE, 0x0BCD},   {0x0C00, 0x0C04},   {0x0C3E, 0x0C56},
      {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},   {0x0EB1, 0x0EBC},   {0x1AB0, 0x1AFF},
      {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0x20D0, 0x20FF},   {0x302A, 0x302F},   {0x3099, 0x309A},
      {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF},
  };
  for (const Range& r : ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// Cuts one word into pieces that fit, each as long as it can be.
void break_word(std::string_view word, int room, const std::function<int(std::string_view)>& width,
                std::string& out) {
  if (width(word) <= room) {
    out += word;
    return;
  }
  std::vector<std::size_t> cuts = cut_points(word);
  cuts.push_back(word.size());
  std::size_t start = 0;
  std::size_t first = 0;  // index in cuts of the first cut after `start`
  while (start < word.size()) {
    // The last cut whose piece still fits, found by bisection (widths grow with length).
    std::size_t lo = first, hi = cuts.size() - 1, best = first;
    if (width(word.substr(start)) <= room) {
      best = cuts.size() - 1;
    } else {
      while (lo <= hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (width(word.substr(start, cuts[mid] - start)) <= room) {
          best = mid;
          lo = mid + 1;
        } else {
          if (mid == 0) break;
          hi = mid - 1;
        }
      }
    }
    if (start > 0) out += '\n';
    out += word.substr(start, cuts[best] - start);
    start = cuts[best];
    first = best + 1;
  }
}

}  // namespace

std::vector<std::size_t> cut_points(std::string_view word) {
  std::vector<std::size_t> cuts;
  std::size_t at = 0, length = 0;
  bool after_joiner = false;
  while (at < word.size()) {
    const char32_t c = code_point_at(word, at, length);
    if (at > 0 && !attaches_to_previous(c) && !after_joiner) cuts.push_back(at);
    after_joiner = c == 0x200D;  // an emoji sequence goes on after a zero-width joiner
    at += length;
  }
  return cuts;
}

std::string break_long_words(std::string_view text, int room,
                             const std::function<int(std::string_view)>& width) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(" \t\r\n", at);
    const std::size_t word_end = end == std::string_view::npos ? text.size() : end;
    if (word_end > at) break_word(text.substr(at, word_end - at), room, width, out);
    if (word_end < text.size()) out += text[word_end];
    at = word_end + 1;
  }
  return out;
}

}  // namespace recap::media

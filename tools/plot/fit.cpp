#include "tools/plot/fit.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <vector>

namespace recap::plot {
namespace {

constexpr const char* ellipsis = "\u2026";

// The byte offsets between letters in `text`, the end included and the start left out.
// Text that is not well-formed UTF-8 is cut only between its bytes below 0x80.
std::vector<size_t> letter_ends(const std::string& text) {
  std::vector<size_t> ends;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  const std::unique_ptr<UText, decltype(&utext_close)> own_text(ut, utext_close);
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> own_it(it, ubrk_close);
  if (U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
  if (U_FAILURE(status)) {
    for (size_t i = 1; i <= text.size(); ++i)
      if (i == text.size() || static_cast<unsigned char>(text[i]) < 0x80) ends.push_back(i);
    return ends;
  }
  // The iterator's offsets are native indexes of the UTF-8 text: byte offsets.
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it))
    ends.push_back(static_cast<size_t>(b));
  return ends;
}

std::string cut_at(const std::string& text, size_t end) {
  std::string head = text.substr(0, end);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
  return head + ellipsis;
}

}  // namespace

std::string fit_text(const std::string& text, int width,
                     const std::function<int(const std::string&)>& width_of) {
  if (width_of(text) <= width) return text;
  const std::vector<size_t> ends = letter_ends(text);
  // The longest beginning that fits, by halving: a longer beginning is never narrower.
  size_t lo = 0, hi = ends.size();  // ends[0, lo) fit; ends[hi, ...) do not
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (width_of(cut_at(text, ends[mid])) <= width)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo > 0) return cut_at(text, ends[lo - 1]);
  return width_of(ellipsis) <= width ? std::string(ellipsis) : std::string();
}

}  // namespace recap::plot

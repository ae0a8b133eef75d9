/*
 * Turns a worksheet part into a map of cell values. read_worksheet first tries to parse the rows
 * slice by slice and falls back to parsing the whole part when that cannot be done. Either way a
 * RowReader walks the rows in document order and hands each cell to cell_value, which decodes it
 * by its type; stored numbers go on through number_value and may become dates. Problems of XML
 * form in a slice lead to the fallback, while a bad cell throws at once.
 */
#include "platform/xlsx/sheet_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/xlsx/row_slices.hpp"
#include "platform/xlsx/serial.hpp"
#include "platform/xlsx/text.hpp"

namespace recap::xlsx {

namespace {

constexpr int max_rows = 1'048'576;
constexpr int max_columns = 16'384;

// The result is a view into the caller's buffer, so it must not outlive that buffer.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<double> parse_double(std::string_view s) {
  // from_chars does not accept a leading plus sign.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up, so 12abc is refused. This is tested before the range error
  // because from_chars reports the end of the number in that case too.
  if (end != s.data() + s.size() || s.empty()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Past the range of a double: its nearest, infinity or zero, keeps the sign.
    std::string copy(s);
    // strtod needs a terminated string, which a view does not promise; hence the copy.
    return std::strtod(copy.c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Gives the fallback for empty text, trailing characters and overflow alike, so callers choose one
// that means "not given" to them.
int parse_int(std::string_view s, int fallback) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : fallback;
}

}  // namespace

std::optional<CellValue> number_value(std::string_view text, FormatKind kind, bool date1904) {
  text = trim(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // Whole numbers are tried as 64-bit integers first because a double cannot hold them all:
  // 9007199254740993 would turn into 9007199254740992. Text such as 1.0 stays a double, and an
  // integer too long for 64 bits falls through to parse_double.
  bool integral = text.find_first_of(".eE") == std::string_view::npos;
  std::optional<CellValue> plain;
  double as_double = 0;
  if (integral) {
    std::int64_t i = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
    if (end == text.data() + text.size() && ec == std::errc() && !text.empty()) {
      plain = i;
      as_double = static_cast<double>(i);
    }
  }
  if (!plain) {
    auto d = parse_double(text);
    if (!d) return std::nullopt;
    plain = *d;
    as_double = *d;
  }
  if (kind != FormatKind::number)
    if (auto v = serial_to_value(as_double, kind, date1904)) return v;
  return plain;
}

namespace {

// An empty result means the cell holds nothing, and read_row then stores no entry for it.
CellValue cell_value(pugi::xml_node c, const SheetContext& ctx, int row, int column) {
  std::string_view type = attribute(c, "t").value();
  pugi::xml_node v = child(c, "v");
  // Builds the error and leaves the throw to the caller, so that each use is visibly the end of
  // its path.
  auto fail = [&](const std::string& what) -> XlsxError {
    return XlsxError(ctx.where + ", cell " + cell_address(row, column) + ": " + what +
                     "; the file is damaged");
  };

  // Handled before the test for a missing <v>, because inline text normally sits in <is> and such
  // a cell would otherwise read as empty.
  if (type == "inlineStr") {
    if (pugi::xml_node is = child(c, "is")) return string_item_text(is);
    if (v) return decode_escapes(text_of(v));
    return {};
  }
  if (!v) return {};  // a formula with no cached result, or a cell with only a style
  std::string text = text_of(v);

  if (type.empty() || type == "n") {
    if (trim(text).empty()) return {};
    // A missing or malformed style index counts as 0, the first cell format. An index past the end
    // of the table gives a plain number rather than an error.
    int style = parse_int(attribute(c, "s").value(), 0);
    FormatKind kind = style >= 0 && static_cast<std::size_t>(style) < ctx.formats.size()
                          ? ctx.formats[static_cast<std::size_t>(style)]
                          : FormatKind::number;
    auto value = number_value(text, kind, ctx.date1904);
    if (!value) throw fail("\"" + text + "\" is stored as a number but is not one");
    return *value;
  }
  if (type == "s") {
    // The fallback of -1 sends malformed text into the same error as an index out of range.
    int index = parse_int(trim(text), -1);
    if (index < 0 || static_cast<std::size_t>(index) >= ctx.shared_strings.size())
      throw fail("shared string " + text + " does not exist (the workbook has " +
                 std::to_string(ctx.shared_strings.size()) + ")");
    return ctx.shared_strings[static_cast<std::size_t>(index)];
  }
  if (type == "str") {
    // An empty cached text is what writers leave for a formula not yet computed.
    if (text.empty()) return {};
    return decode_escapes(text);
  }
  if (type == "b") {
    auto t = trim(text);
    if (t == "1" || t == "true" || t == "TRUE") return true;
    if (t == "0" || t == "false" || t == "FALSE") return false;
    throw fail("\"" + text + "\" is stored as a boolean but is neither 0 nor 1");
  }
  if (type == "e") {
    if (trim(text).empty()) return {};
    // The trimmed view points into the local string, so it is copied before returning.
    return ErrorValue{std::string(trim(text))};
  }
  if (type == "d") {
    if (auto value = parse_iso_value(text)) return *value;
    return decode_escapes(text);  // not ISO 8601 after all: what the cell shows is this text
  }
  throw fail("the cell type \"" + std::string(type) + "\" is unknown");
}

// Reads <row> elements into cells, carrying the position of rows and cells without an r
// attribute from one batch of rows to the next.
class RowReader {
 public:
  // Keeps a reference to the context, which must outlive the reader.
  explicit RowReader(const SheetContext& ctx) : ctx_(ctx) {}

  // The parent may be <sheetData> or a parsed slice with rows at its top level. Batches must come
  // in document order, since rows without a number continue from the last one read. A null parent
  // yields no rows.
  void read_rows(pugi::xml_node parent) {
    for (pugi::xml_node r = parent.first_child(); r; r = r.next_sibling())
      if (r.type() == pugi::node_element && local_name(r) == "row") read_row(r);
  }

  // Moves the cells out, so it is the last call on a reader.
  std::map<std::pair<int, int>, CellValue> take() { return std::move(cells_); }

 private:
  void read_row(pugi::xml_node r) {
    int given = parse_int(attribute(r, "r").value(), 0);
    // A missing, malformed, zero or negative row number counts as not given, and the row follows
    // the one before.
    row_ = given > 0 ? given : row_ + 1;
    int column = 0;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || local_name(c) != "c") continue;
      int cell_row = row_;
      if (auto ref = parse_cell_address(attribute(c, "r").value())) {
        // A row without r that follows counts on from the row its cells named.
        cell_row = row_ = ref->first;
        // Later cells without an address count on from here: after C5 comes D5.
        column = ref->second;
      } else {
        ++column;
      }
      // Checked before the value is decoded, so neither a position outside the sheet nor a runaway
      // count reaches the map.
      if (cell_row > max_rows || column > max_columns)
        throw XlsxError(ctx_.where + ": cell " + cell_address(cell_row, column) +
                        " lies beyond the last row or column a sheet can have; the file is "
                        "damaged");
      CellValue value = cell_value(c, ctx_, cell_row, column);
      // Cells normally arrive in ascending order, which makes the end of the map the right hint
      // and insertion cheap. Out of order cells still land correctly, and a repeated address keeps
      // its last non-empty value.
      if (!std::holds_alternative<std::monostate>(value))
        cells_.insert_or_assign(cells_.end(), {cell_row, column}, std::move(value));
    }
    // Catches a row without cells, which the check above never sees. It also keeps row_ small
    // enough that adding 1 for the next row cannot overflow.
    if (row_ > max_rows)
      throw XlsxError(ctx_.where + ": row " + std::to_string(row_) +
                      " lies beyond the last row a sheet can have; the file is damaged");
  }

  const SheetContext& ctx_;
  int row_ = 0;
  std::map<std::pair<int, int>, CellValue> cells_;
};

// Throws instead of asking for the fallback: parsing the whole part would meet the same root
// element.
void check_worksheet(pugi::xml_node root, const SheetContext& ctx) {
  if (local_name(root) != "worksheet")
    throw XlsxError(ctx.where + " is a <" + root.name() +
                    ">, not a worksheet; select a worksheet and save the workbook again");
}

// The rows read slice by slice, or nullopt when a slice or the skeleton does not parse
// (a split inside CDATA or a comment, or a damaged part) and the part must be read whole.
std::optional<std::map<std::pair<int, int>, CellValue>> read_in_slices(
    const std::string& data, const SheetContext& ctx, const std::string& part_where,
    std::size_t slice_bytes) {
  auto slices = slice_rows(data, slice_bytes);
  if (!slices) return std::nullopt;
  std::unique_ptr<XmlPart> skeleton;
  try {
    // Only the skeleton is moved away. The slices are byte ranges into data, which has to stay
    // unchanged until the loop below is done.
    skeleton = parse_xml(std::move(slices->skeleton), part_where);
  } catch (const XlsxError&) {
    return std::nullopt;
  }
  check_worksheet(skeleton->root(), ctx);
  pugi::xml_node sheet_data = child(skeleton->root(), "sheetData");
  // With the rows cut out, <sheetData> should be there and empty. Anything else means the cut was
  // made in the wrong place, so the part is read whole.
  if (!sheet_data || sheet_data.first_child()) return std::nullopt;

  RowReader reader(ctx);
  // A slice is a run of sibling rows without a single root, which parse_fragment permits. The
  // whitespace option keeps text made of spaces when it is an element's sole content.
  const unsigned options =
      pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_fragment;
  for (const auto& [begin, end] : slices->slices) {
    // Scoped to the loop, so one slice's tree is freed before the next is parsed.
    pugi::xml_document slice;
    if (!slice.load_buffer(data.data() + begin, end - begin, options, pugi::encoding_utf8))
      return std::nullopt;
    reader.read_rows(slice);
  }
  return reader.take();
}

}  // namespace

std::map<std::pair<int, int>, CellValue> read_worksheet(std::string data, const SheetContext& ctx,
                                                        const std::string& part_where,
                                                        std::size_t slice_bytes) {
  if (auto cells = read_in_slices(data, ctx, part_where, slice_bytes)) return std::move(*cells);
  // Moving data is possible only now that the attempt in slices no longer needs it.
  auto xml = parse_xml(std::move(data), part_where);
  check_worksheet(xml->root(), ctx);
  RowReader reader(ctx);
  reader.read_rows(child(xml->root(), "sheetData"));
  return reader.take();
}

}  // namespace recap::xlsx

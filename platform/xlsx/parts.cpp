/*
 * Turns the workbook, shared strings and styles parts into plain vectors and values. Each reader
 * loads its part through the same helper, which throws when the part is missing, then walks the
 * children of the root and skips nodes that are not the expected element. Order matters in the
 * results, since sheets, strings and formats are referred to by position.
 */
#include "platform/xlsx/parts.hpp"

#include <charconv>
#include <map>

#include "platform/xlsx/text.hpp"
#include "platform/xlsx/workbook.hpp"
#include "platform/xlsx/xml.hpp"

namespace recap::xlsx {

namespace {

std::unique_ptr<XmlPart> load(const Package& package, const std::string& part) {
  auto data = package.read(part);
  if (!data) throw XlsxError(package.file() + ": the part " + part + " is missing");
  return parse_xml(std::move(*data), package.file() + ": part " + part);
}

bool truthy(std::string_view v) { return v == "1" || v == "true" || v == "on"; }

// The whole text must be a number that fits; "", "12a", "+12" and an overflowing value all give
// the fallback.
long to_long(std::string_view s, long fallback) {
  long v = fallback;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : fallback;
}

}  // namespace

WorkbookInfo read_workbook_info(const Package& package, const std::string& part) {
  auto xml = load(package, part);
  pugi::xml_node root = xml->root();
  if (local_name(root) != "workbook")
    throw XlsxError(package.file() + ": part " + part + " is a <" + root.name() +
                    ">, not a workbook; the file is damaged");
  WorkbookInfo info;
  info.date1904 = truthy(attribute(child(root, "workbookPr"), "date1904").value());
  for (pugi::xml_node s : child(root, "sheets").children()) {
    if (s.type() != pugi::node_element || local_name(s) != "sheet") continue;
    info.sheets.push_back({attribute(s, "name").value(), attribute(s, "id", true).value()});
  }
  if (info.sheets.empty())
    throw XlsxError(package.file() + " is a workbook without any sheet; the file is damaged");
  // An unreadable index falls back to 0, and a negative one is turned into 0 below. With three
  // sheets, 2 is kept and 3 becomes 0.
  long active =
      to_long(attribute(child(child(root, "bookViews"), "workbookView"), "activeTab").value(), 0);
  // An index past the last tab is a writer's mistake; the first sheet is what opens then.
  info.active = active >= 0 && static_cast<std::size_t>(active) < info.sheets.size()
                    ? static_cast<std::size_t>(active)
                    : 0;
  return info;
}

std::vector<std::string> read_shared_strings(const Package& package, const std::string& part) {
  auto xml = load(package, part);
  std::vector<std::string> strings;
  for (pugi::xml_node si : xml->root().children())
    if (si.type() == pugi::node_element && local_name(si) == "si")
      strings.push_back(string_item_text(si));
  return strings;
}

std::vector<FormatKind> read_cell_formats(const Package& package, const std::string& part) {
  auto xml = load(package, part);
  pugi::xml_node root = xml->root();
  std::map<long, FormatKind> custom;
  for (pugi::xml_node f : child(root, "numFmts").children()) {
    if (f.type() != pugi::node_element || local_name(f) != "numFmt") continue;
    // An unreadable id becomes -1 and is dropped, so it cannot override a real one. When an id is
    // defined twice, the later definition wins.
    long id = to_long(attribute(f, "numFmtId").value(), -1);
    if (id >= 0) custom[id] = classify_format_code(attribute(f, "formatCode").value());
  }
  std::vector<FormatKind> kinds;
  for (pugi::xml_node xf : child(root, "cellXfs").children()) {
    if (xf.type() != pugi::node_element || local_name(xf) != "xf") continue;
    long id = to_long(attribute(xf, "numFmtId").value(), 0);
    auto it = custom.find(id);
    // The file's own definition goes before the built-in meaning: if it defines id 14 as "0.00",
    // the cell is a number, not a date. An xf without a readable id counts as 0, a plain number.
    // Each xf adds one entry, which keeps the style indexes aligned.
    kinds.push_back(it != custom.end() ? it->second : builtin_format_kind(static_cast<int>(id)));
  }
  return kinds;
}

}  // namespace recap::xlsx

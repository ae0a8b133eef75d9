/*
 * Reads the relationships of a part and turns their targets into part names that Package can look
 * up. The name of the relationships part is derived from the source's name, and relative targets
 * are resolved against the source's folder. Callers then pick an entry by the last segment of its
 * type.
 */
#include "platform/xlsx/relationships.hpp"

#include "platform/xlsx/xml.hpp"

namespace recap::xlsx {

namespace {

// Keeps the trailing slash, so a target can be appended directly; a part at the root gives "".
std::string folder_of(const std::string& part) {
  auto slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

std::string percent_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits are checked first, so stoi cannot throw here; an incomplete or invalid escape
    // such as "%4" or "%zz" is copied as it is.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string resolve_target(const std::string& source, const std::string& target) {
  // Decoding comes before splitting, so an escaped slash or dot acts like a plain one.
  std::string t = percent_decode(target);
  for (char& c : t)
    if (c == '\\') c = '/';
  std::string joined = !t.empty() && t[0] == '/' ? t : folder_of(source) + t;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string seg = joined.substr(start, end - start);
    if (seg == "..") {
      // Going up from the root stays at the root. From "xl/workbook.xml", "../docProps/app.xml"
      // pushes "xl", drops it again and gives "docProps/app.xml".
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& seg : segments) out += (out.empty() ? "" : "/") + seg;
  return out;
}

std::optional<std::vector<Relationship>> read_relationships(const Package& package,
                                                            const std::string& source) {
  auto slash = source.rfind('/');
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the package itself, "", gives
  // "_rels/.rels".
  std::string rels_part = slash == std::string::npos ? "_rels/" + source + ".rels"
                                                     : source.substr(0, slash + 1) + "_rels/" +
                                                           source.substr(slash + 1) + ".rels";
  auto data = package.read(rels_part);
  if (!data) return std::nullopt;
  auto xml = parse_xml(std::move(*data), package.file() + ": part " + rels_part);
  std::vector<Relationship> rels;
  for (pugi::xml_node n : xml->root().children()) {
    if (n.type() != pugi::node_element || local_name(n) != "Relationship") continue;
    Relationship r;
    r.id = attribute(n, "Id").value();
    r.type = attribute(n, "Type").value();
    std::string mode = attribute(n, "TargetMode").value();
    r.external = mode == "External";
    std::string target = attribute(n, "Target").value();
    // An external target is not a part of the package, so it is kept as written.
    r.target = r.external ? target : resolve_target(source, target);
    rels.push_back(std::move(r));
  }
  return rels;
}

// Requiring the slash stops a partial match: "sheet" does not match a type ending in "/worksheet".
// The strict size test guarantees there is a character before the suffix to look at.
bool has_type(const Relationship& r, std::string_view kind) {
  std::string_view type(r.type);
  return type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
         type[type.size() - kind.size() - 1] == '/';
}

// The result points into `rels`, so it is valid only while that vector lives unchanged. External
// entries are passed over, as their targets cannot be read from the package.
const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view kind) {
  for (const auto& r : rels)
    if (!r.external && has_type(r, kind)) return &r;
  return nullptr;
}

}  // namespace recap::xlsx

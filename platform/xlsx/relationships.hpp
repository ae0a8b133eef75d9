// The relationships parts (_rels/*.rels) that tie a package's parts together: the package
// to its workbook, the workbook to its sheets, shared strings and styles. Internal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xlsx/package.hpp"

namespace recap::xlsx {

struct Relationship {
  std::string id;
  std::string type;    // a URI; only its last segment matters ("worksheet", "styles")
  std::string target;  // resolved to a part name ("xl/worksheets/sheet1.xml")
  bool external = false;
};

// The relationships of `source` (a part name; "" for the package itself), or nullopt when
// the package has no relationships part for it.
std::optional<std::vector<Relationship>> read_relationships(const Package& package,
                                                            const std::string& source);

// "xl/workbook.xml" and "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml"; a target
// starting with "/" is from the package root; "..", "." and %XX are resolved.
std::string resolve_target(const std::string& source, const std::string& target);

// True when the relationship's type URI ends in "/" + `kind`, in either the transitional
// or the Strict namespace.
bool has_type(const Relationship& r, std::string_view kind);

// The first relationship of that kind, or nullptr.
const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view kind);

}  // namespace recap::xlsx

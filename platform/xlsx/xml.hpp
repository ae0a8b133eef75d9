// Reading the XML parts of a workbook by local names, so that the transitional and the
// Strict namespaces and any prefix a writer chose ("x:", "s:") read alike. Internal.
#pragma once

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace recap::xlsx {

// A parsed part; the document points into `data`, so the two live together.
struct XmlPart {
  std::string data;
  pugi::xml_document doc;
  pugi::xml_node root() const { return doc.document_element(); }
};

// Parses a part's bytes (any encoding the XML declares). A part that is not well-formed or
// that carries a document type declaration gives an XlsxError naming `where`: XLSX parts
// never declare one, and refusing it keeps entity tricks out whatever the parser does.
std::unique_ptr<XmlPart> parse_xml(std::string data, const std::string& where);

// "worksheet" for <x:worksheet>, "id" for r:id.
std::string_view local_name(const char* qualified);
inline std::string_view local_name(pugi::xml_node n) { return local_name(n.name()); }

// The first child element with that local name, or an empty node.
pugi::xml_node child(pugi::xml_node parent, std::string_view local);

// The attribute with that local name; `prefixed` picks a namespaced one (r:id) over a
// plain one of the same local name.
pugi::xml_attribute attribute(pugi::xml_node n, std::string_view local, bool prefixed = false);

// All character data directly inside an element (text and CDATA pieces joined).
std::string text_of(pugi::xml_node n);

}  // namespace recap::xlsx

/*
 * Turns the bytes of a workbook part into a pugixml tree and looks nodes up in it without regard
 * to namespace prefixes. parse_xml scans the raw bytes first, parses them in place, then checks
 * the top-level nodes for what the parser itself lets through. The scan has to come first because
 * in-place parsing rewrites the buffer. The lookups compare names through local_name.
 */
#include "platform/xlsx/xml.hpp"

#include <cstring>

#include "platform/xlsx/workbook.hpp"

namespace recap::xlsx {

namespace {

// pugixml drops text ahead of the root element without a word, but such a part is not
// well-formed XML, and a reader that took it would accept damage that others refuse.
bool text_before_root(const std::string& data) {
  // A UTF-8 byte order mark is not text, so the scan starts after its three bytes.
  std::size_t i = data.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (i < data.size()) {
    char c = data[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (data.compare(i, 2, "<?") == 0) {
      i = data.find("?>", i);
      // An unterminated declaration or comment is no stray text; the parser is left to report it.
      if (i == std::string::npos) return false;
      i += 2;
    } else if (data.compare(i, 4, "<!--") == 0) {
      i = data.find("-->", i);
      if (i == std::string::npos) return false;
      i += 3;
    } else {
      // Markup (the root, or a DTD that is refused below) or a UTF-16 part, whose bytes
      // this scan does not read.
      return c != '<' && c != '\0' && static_cast<unsigned char>(c) < 0xFE;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<XmlPart> parse_xml(std::string data, const std::string& where) {
  if (text_before_root(data))
    throw XlsxError(where +
                    " is not well-formed XML (text ahead of its root element); the "
                    "file is damaged");
  // The part lives on the heap so that handing it to the caller moves neither the buffer nor the
  // tree; a short string keeps its characters inside the string object, and a move would leave the
  // tree pointing at the old place.
  auto part = std::make_unique<XmlPart>();
  part->data = std::move(data);
  // parse_ws_pcdata_single keeps a text of only blanks, which is a value like any other.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;
  pugi::xml_parse_result result = part->doc.load_buffer_inplace(
      part->data.data(), part->data.size(), options, pugi::encoding_auto);
  if (!result)
    throw XlsxError(where + " is not well-formed XML (" + result.description() + " at byte " +
                    std::to_string(result.offset) + "); the file is damaged");
  // parse_doctype keeps a DTD as a node of its own, which the default options would skip, so this
  // loop can see it. Comments and other non-element nodes do not count towards the single root.
  int elements = 0;
  for (pugi::xml_node n : part->doc.children()) {
    if (n.type() == pugi::node_doctype)
      throw XlsxError(where +
                      " declares a document type (DTD), which no workbook part has; the "
                      "file was not written by a spreadsheet program or has been tampered with");
    if (n.type() == pugi::node_element && ++elements > 1)
      throw XlsxError(where +
                      " is not well-formed XML (more than one root element); the file "
                      "is damaged");
  }
  if (!part->root()) throw XlsxError(where + " holds no XML element; the file is damaged");
  return part;
}

std::string_view local_name(const char* qualified) {
  std::string_view name(qualified);
  auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && local_name(n) == local) return n;
  return {};
}

pugi::xml_attribute attribute(pugi::xml_node n, std::string_view local, bool prefixed) {
  pugi::xml_attribute fallback;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    bool has_prefix = std::strchr(a.name(), ':') != nullptr;
    // A namespace declaration such as xmlns:r has the local name "r" and would otherwise be taken
    // for an attribute r.
    if (has_prefix && std::string_view(a.name()).substr(0, 6) == "xmlns:") continue;
    if (local_name(a.name()) != local) continue;
    if (has_prefix == prefixed) return a;
    // Keeps the first match of the other form, returned only when the wanted form is absent: asked
    // for a prefixed "id", an element with both id and r:id gives r:id, one with id alone gives
    // id.
    if (!fallback) fallback = a;
  }
  return fallback;
}

std::string text_of(pugi::xml_node n) {
  pugi::xml_node first = n.first_child();
  if (first && !first.next_sibling() &&
      (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata))
    return first.value();
  // Reached for an empty element, which gives an empty string, and for mixed content, where the
  // text inside child elements is left out.
  std::string out;
  for (pugi::xml_node c = first; c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  return out;
}

}  // namespace recap::xlsx

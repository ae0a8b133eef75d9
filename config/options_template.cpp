#include "config/options_template.hpp"

namespace recap::config {
namespace {

// A JSON scalar is also a YAML 1.2 scalar of the same kind and value; strings are written
// in double quotes (JSON's escapes are YAML's), so "2024" or "yes" stay text.
std::string yaml_value(const nlohmann::ordered_json& v) { return v.dump(); }

// Long descriptions wrapped as comment lines of at most `width` characters.
void comment(std::string& out, std::string text, size_t width = 90) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  std::string line;
  size_t from = 0;
  while (from < text.size()) {
    size_t space = text.find(' ', from);
    if (space == std::string::npos) space = text.size();
    const std::string word = text.substr(from, space - from);
    if (!line.empty() && line.size() + 1 + word.size() + 2 > width) {
      out += "# " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = space + 1;
  }
  if (!line.empty()) out += "# " + line + "\n";
}

}  // namespace

std::string commented_options(const std::vector<OptionDeclaration>& options) {
  std::string out =
      "# The options of this recap project. Each option is shown with its default value,\n"
      "# commented out: remove the \"# \" in front of an option to set it, and change its "
      "value.\n"
      "# Text in quotes is always text; paths are relative to this folder.\n";
  for (const OptionDeclaration& option : options) {
    out += "\n";
    std::string about = option.description;
    if (!option.permitted.empty()) {
      std::string values;
      for (const std::string& v : option.permitted)
        values += (values.empty() ? "" : ", ") + yaml_value(v);
      about += (about.empty() ? "" : " ") + std::string("One of ") + values + ".";
    }
    if (!about.empty()) comment(out, about);
    out += "# " + std::string(option.name) + ": " + yaml_value(default_value(option)) + "\n";
  }
  return out;
}

}  // namespace recap::config

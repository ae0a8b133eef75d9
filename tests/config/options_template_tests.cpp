// The options file a new project starts with: as written it loads as all defaults, and each
// setting, once uncommented, gives its option's default back.
#include "config/options_template.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "config/default_schema.hpp"
#include "config/options.hpp"
#include "config/yaml_document.hpp"
#include "tests/support/support.hpp"

namespace recap::config {
namespace {

using nlohmann::ordered_json;

// The setting lines of `text` for the named options, with their "# " removed.
std::string uncommented(const std::string& text, const std::vector<OptionDeclaration>& options) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    for (const OptionDeclaration& option : options)
      if (line.rfind("# " + std::string(option.name) + ": ", 0) == 0) out += line.substr(2) + "\n";
  }
  return out;
}

TEST(OptionsTemplate, LoadsAsTheDefaultsAsWritten) {
  const std::string text = commented_options();
  test::TempDir dir;
  test::write_file(dir / "options.yaml", text);
  const ordered_json options = read_yaml(dir / "options.yaml", dir / "no-schema.yaml");
  const ordered_json& props = default_schema()["properties"];
  ASSERT_EQ(options.size(), props.size());
  for (const auto& [name, sub] : props.items()) EXPECT_EQ(options[name], sub["default"]) << name;
}

TEST(OptionsTemplate, EachSettingUncommentedIsItsDefaultUnderItsDescription) {
  const ordered_json& schema = default_schema();
  const std::string text = commented_options();
  const ordered_json settings = parse_yaml(uncommented(text, option_table()), "options.yaml");
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings.size(), schema["properties"].size()) << "one setting line per option";
  for (const auto& [name, sub] : schema["properties"].items()) {
    EXPECT_EQ(settings[name], sub["default"]) << name << " (kind and value)";
    // The description's first words come right before the setting.
    const std::string first_words = sub["description"].get<std::string>().substr(0, 20);
    const size_t setting = text.find("# " + name + ": ");
    const size_t about = text.rfind("# " + first_words, setting);
    ASSERT_NE(about, std::string::npos) << name;
    EXPECT_EQ(text.substr(about, setting - about).find("\n\n"), std::string::npos)
        << name << ": its description is in another block";
  }
  // Every line is a comment or blank, so the file as written sets nothing.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    EXPECT_TRUE(line.empty() || line.rfind("# ", 0) == 0 || line == "#") << line;
}

// The options.yaml that --init has always written, to the byte.
TEST(OptionsTemplate, IsTheTemplateItHasAlwaysBeen) {
  EXPECT_EQ(commented_options(),
            test::read_file(test::source_dir() / "tests/config/data/options_template.yaml"));
}

// Values YAML would read as another kind stay text; permitted values are listed.
TEST(OptionsTemplate, TextThatLooksLikeOtherKindsStaysText) {
  using O = RecapOptions;
  const std::vector<OptionDeclaration> options = {
      {"folder", TextOption{&O::video_directory, "2024"}, "A folder."},
      {"answer", TextOption{&O::output_file, "yes"}, "An answer."},
      {"mode",
       TextOption{&O::sub_alignment, "a: b # c"},
       "Two modes\nover two lines.",
       {"a: b # c", "null"},
       "a mode"},
  };
  const std::string text = commented_options(options);
  const ordered_json settings = parse_yaml(uncommented(text, options), "options.yaml");
  EXPECT_EQ(settings["folder"], "2024");
  EXPECT_EQ(settings["answer"], "yes");
  EXPECT_EQ(settings["mode"], "a: b # c");
  EXPECT_NE(text.find("# Two modes over two lines. One of \"a: b # c\", \"null\".\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace recap::config

// The four programs as a newcomer first meets them: --help and --version answer on standard
// output with exit status 0, read and write nothing, and --help names every argument the
// program takes.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/project.hpp"

namespace recap::test {
namespace {

struct ToolCase {
  const char* program;
  std::vector<std::string> arguments;  // what --help must name
  int refused_status;                  // for an argument it does not know
};

class Tool : public testing::TestWithParam<ToolCase> {};

TEST_P(Tool, AnswersHelpAndVersionWithStatusZero) {
  const ToolCase& c = GetParam();
  TempDir dir;  // no project here: neither answer may look for one
  const std::string program = (bin_dir() / c.program).string();
  for (const char* help : {"--help", "-h"}) {
    const RunResult r = run({program, help}, dir.path(), std::nullopt, 20);
    EXPECT_EQ(r.status, 0) << help << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << help;
    EXPECT_EQ(r.out.rfind(std::string("usage: ") + c.program, 0), 0u) << r.out;
    for (const std::string& a : c.arguments)
      EXPECT_NE(r.out.find(a), std::string::npos) << c.program << " --help does not name " << a;
  }
  const RunResult v = run({program, "--version"}, dir.path(), std::nullopt, 20);
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.err, "");
  EXPECT_TRUE(
      std::regex_match(v.out, std::regex(std::string(c.program) + " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << v.out;
  // An argument it does not know is refused on standard error, naming the usage.
  const RunResult bad = run({program, "--hlep"}, dir.path(), std::nullopt, 20);
  EXPECT_EQ(bad.status, c.refused_status) << bad.out << bad.err;
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find(std::string("usage: ") + c.program), std::string::npos) << bad.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Tool,
    testing::Values(
        ToolCase{"recap", {"--init", "--preview", "--help", "-h", "--version"}, 1},
        ToolCase{"recap-timeline", {"OUT.png", "--chapters", "--help", "-h", "--version"}, 1},
        ToolCase{"chorus-find",
                 {"--explain", "--plot", "--param", "--legacy", "--parameters", "FILE", "--help",
                  "-h", "--version"},
                 1},
        ToolCase{"xlsx-cells", {"FILE.xlsx", "--help", "-h", "--version"}, 2}),
    [](const testing::TestParamInfo<ToolCase>& i) {
      std::string name = i.param.program;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace recap::test

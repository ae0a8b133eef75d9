/*
 * Gets a second reading of workbooks from a Python script and compares it, cell by cell, with
 * ours. run_oracle needs the interpreter and script that oracle_python and oracle_script look for,
 * and leaves one text file per workbook in a folder. disagreements takes two such texts, keys
 * their lines by cell address and reports each address where agree finds no match. Both texts must
 * hold one cell a line: address, tab, kind, tab, text.
 */
#include "tests/xlsx/oracle.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/support/support.hpp"

namespace recap::test {

namespace {

// Starting Python once per file would be slow, so one process runs the script's main for many
// paths. The arguments are the script, the output folder, then the workbooks. The name 'oracle'
// keeps a __main__ guard in the script from firing. An exit from main ends only that file, while
// another exception ends the process. Output files are named by base name, so the workbooks must
// differ in theirs.
const char* driver = R"(import sys, io, os, contextlib
src = open(sys.argv[1], encoding='utf-8').read()
ns = {'__name__': 'oracle'}
exec(compile(src, sys.argv[1], 'exec'), ns)
for path in sys.argv[3:]:
    buf = io.StringIO()
    status = 0
    with contextlib.redirect_stdout(buf):
        try:
            status = ns['main'](['oracle', path]) or 0
        except SystemExit as e:
            status = e.code if isinstance(e.code, int) else 1
    name = os.path.join(sys.argv[2], os.path.basename(path) + '.txt')
    with open(name, 'w', encoding='utf-8') as f:
        f.write(buf.getvalue())
)";

struct Line {
  std::string kind, text;
};

// Lines without two tabs are skipped, and the last line of an address wins. The final newline may
// be absent.
std::map<std::string, Line> parse_lines(const std::string& out) {
  std::map<std::string, Line> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    auto end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    // With no first tab, t1 + 1 wraps to 0 and the second search finds nothing either; the check
    // below then drops the line.
    auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (t1 == std::string::npos || t2 == std::string::npos) continue;
    lines[line.substr(0, t1)] = Line{line.substr(t1 + 1, t2 - t1 - 1), line.substr(t2 + 1)};
  }
  return lines;
}

// Seconds with their fraction rounded to milliseconds, as openpyxl keeps them.
std::string to_milliseconds(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 3 > text.size()) return text;
  std::string head = text.substr(0, colon + 3);
  std::string fraction = text.substr(colon + 3);
  // Only a dot with exactly six digits is rounded. 10:47:19.811999 and 10:47:19.812000 both become
  // 10:47:19.812, while .810999 becomes .811 and still differs.
  if (fraction.size() != 7 || fraction[0] != '.') return text;
  long us = std::stol(fraction.substr(1));
  long ms = std::lround(us / 1000.0);
  // A fraction that rounds to nothing is dropped, so .000400 equals a time written without one.
  if (ms == 0) return head;
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%03ld", ms);
  return head + buf;
}

bool is_number(const std::string& kind) { return kind == "integer" || kind == "double"; }
bool is_temporal(const std::string& kind) {
  return kind == "date" || kind == "time" || kind == "datetime" || kind == "duration";
}

// The oracle's text with _xHHHH_ escapes decoded, in the tool's escaped form.
std::string decode_escapes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape is seven characters long; the length is tested before s[i + 6] is read.
    if (s.compare(i, 2, "_x") == 0 && i + 7 <= s.size() && s[i + 6] == '_') {
      unsigned v = 0;
      if (std::sscanf(s.substr(i + 2, 4).c_str(), "%4x", &v) == 1) {
        if (v == '\r')
          out += "\\r";
        else if (v == '\n')
          out += "\\n";
        else if (v == '\t')
          out += "\\t";
        else if (v < 0x80)
          out += static_cast<char>(v);
        else
          out += s.substr(i, 7);  // not met in the corpus; left as it is
        // Six here and one from the loop step over the whole escape.
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The first two rules hold for every file, the others only where `allowed` names them. An integer
// never agrees with a double, even of equal value.
bool agree(const Line& ours, const Line& theirs, const Allowed& allowed) {
  if (ours.kind == theirs.kind && to_milliseconds(ours.text) == to_milliseconds(theirs.text))
    return true;
  // The added space makes the whole date match; the time after it is ignored, since a date format
  // hides it.
  if (ours.kind == "date" && theirs.kind == "datetime" &&
      theirs.text.rfind(ours.text + " ", 0) == 0)
    return true;
  if (allowed.decoded_escapes && ours.kind == "text" && theirs.kind == "text" &&
      decode_escapes(theirs.text) == ours.text)
    return true;
  // Only the kinds are looked at here, as a date and a bare serial have no text in common.
  if (allowed.formats_it_misses && is_temporal(ours.kind) && is_number(theirs.kind)) return true;
  // A comparison of strings, which works for four-digit years: "1899-12-30" sorts before "1900".
  if (allowed.negative_date_serials && is_number(ours.kind) && is_temporal(theirs.kind) &&
      !theirs.text.empty() && theirs.text < "1900")
    return true;
  return false;
}

}  // namespace

// Gives the first interpreter that can import openpyxl, or nothing, so that the caller can skip
// its test.
std::optional<std::string> oracle_python() {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    auto r = run({candidate, "-c", "import openpyxl"}, ".", std::nullopt, 60);
    if (r.status == 0) return std::string(candidate);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> oracle_script() {
  auto script = shared_dir() / "xlsx-corpus" / "oracle";
  if (!std::filesystem::exists(script)) return std::nullopt;
  return script;
}

void run_oracle(const std::string& python, const std::filesystem::path& script,
                const std::vector<std::filesystem::path>& files,
                const std::filesystem::path& out_dir) {
  // hardware_concurrency may return 0, which the clamp raises to 2. No shard is left without a
  // file, and with no files nothing is started.
  const std::size_t shards =
      std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 2u, 6u), files.size());
  std::vector<std::vector<std::string>> argvs(shards);
  for (auto& argv : argvs) argv = {python, "-c", driver, script.string(), out_dir.string()};
  // Dealt out in turn: with 6 shards, files 0, 6 and 12 go to the first.
  for (std::size_t i = 0; i < files.size(); ++i) argvs[i % shards].push_back(files[i].string());
  std::vector<RunResult> results(shards);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot of `results`, which is not resized meanwhile, so no lock
  // is needed.
  for (std::size_t s = 0; s < shards; ++s)
    threads.emplace_back([&, s] { results[s] = run(argvs[s], ".", std::nullopt, 300); });
  for (auto& t : threads) t.join();
  // Checked only after every join, because throwing past a running std::thread would terminate the
  // program.
  for (const auto& r : results)
    if (r.status != 0) throw std::runtime_error("the oracle failed: " + r.err);
}

std::vector<std::string> disagreements(const std::string& ours, const std::string& theirs,
                                       const Allowed& allowed) {
  auto a = parse_lines(ours), b = parse_lines(theirs);
  std::vector<std::string> out;
  for (const auto& [address, line] : a) {
    if (allowed.cells.count(address)) continue;
    auto it = b.find(address);
    if (it == b.end())
      out.push_back(address + ": ours " + line.kind + " \"" + line.text + "\", theirs none");
    else if (!agree(line, it->second, allowed))
      out.push_back(address + ": ours " + line.kind + " \"" + line.text + "\", theirs " +
                    it->second.kind + " \"" + it->second.text + "\"");
  }
  // Addresses in both texts were compared above; this pass adds those that only the oracle has.
  for (const auto& [address, line] : b)
    if (!a.count(address) && !allowed.cells.count(address))
      out.push_back(address + ": ours none, theirs " + line.kind + " \"" + line.text + "\"");
  return out;
}

}  // namespace recap::test

// make-songs OUTDIR [--count N] [--seed S] [--rate HZ] [--only-songs]
//                   [--form "verse8 chorus8 ..."] [--bpm B] [--key-up K] [--kinds K1,K2,...]
// Writes generated songs as WAV files with a JSON truth file beside each (song-000.wav,
// song-000.json, ...). One in five is a piece without a chorus unless --only-songs is given.
// --form, --bpm and --key-up fix the form (labels with bar counts), the tempo and the rise of
// the last chorus in semitones for every verse-chorus song. --kinds names the form kinds the
// verse-chorus songs take in turn (the first such song the first kind, and so on); "new" stands
// for all kinds but classic and flat, "all" for every kind. Without it every song is classic,
// so a seed gives the songs it always gave.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/chorus/song.hpp"
#include "bench/chorus/synth.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make-songs OUTDIR [--count N] [--seed S] [--rate HZ] [--only-songs]\n"
               "                  [--form \"verse8 chorus8 ...\"] [--bpm B] [--key-up K]\n"
               "                  [--kinds classic,block,prechorus,double,lastdouble,keyup,flat"
               "|new|all]\n");
  return 1;
}

// "verse8 chorus16" -> {("verse", 8), ("chorus", 16)}; a bad word gives a zero bar count.
std::vector<std::pair<std::string, int>> parse_form(const std::string& text) {
  std::vector<std::pair<std::string, int>> form;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    size_t digits = word.find_first_of("0123456789");
    if (digits == std::string::npos || digits == 0) {
      form.push_back({word, 0});
      continue;
    }
    form.push_back({word.substr(0, digits), std::atoi(word.c_str() + digits)});
  }
  return form;
}

// "block,keyup" -> the kinds in that order; "new" and "all" expand. False on an unknown name.
bool parse_kinds(const std::string& text, std::vector<recap::bench::FormKind>& kinds) {
  using recap::bench::FormKind;
  kinds.clear();
  std::istringstream in(text);
  std::string name;
  while (std::getline(in, name, ',')) {
    if (name == "new" || name == "all") {
      if (name == "all") kinds.push_back(FormKind::classic);
      for (FormKind k : {FormKind::block, FormKind::prechorus, FormKind::double_chorus,
                         FormKind::last_double, FormKind::key_up})
        kinds.push_back(k);
      if (name == "all") kinds.push_back(FormKind::flat);
      continue;
    }
    FormKind k;
    if (!recap::bench::form_kind_from_name(name, k)) return false;
    kinds.push_back(k);
  }
  return !kinds.empty();
}

}  // namespace

int main(int argc, char** argv) {
  using recap::bench::SongKind;
  std::string out;
  int count = 40, rate = 22050;
  unsigned long long seed = 1;
  bool only_songs = false;
  std::vector<std::pair<std::string, int>> form;
  double bpm = 0;
  int key_up = -1;
  std::vector<recap::bench::FormKind> kinds = {recap::bench::FormKind::classic};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--count" && has_value)
      count = std::atoi(argv[++i]);
    else if (a == "--seed" && has_value)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--rate" && has_value)
      rate = std::atoi(argv[++i]);
    else if (a == "--form" && has_value)
      form = parse_form(argv[++i]);
    else if (a == "--bpm" && has_value)
      bpm = std::atof(argv[++i]);
    else if (a == "--key-up" && has_value)
      key_up = std::atoi(argv[++i]);
    else if (a == "--kinds" && has_value) {
      if (!parse_kinds(argv[++i], kinds)) {
        std::fprintf(stderr, "make-songs: --kinds: unknown kind in \"%s\"\n", argv[i]);
        return usage();
      }
    } else if (a == "--only-songs")
      only_songs = true;
    else if (out.empty() && a.rfind("--", 0) != 0)
      out = a;
    else
      return usage();
  }
  if (out.empty() || count <= 0 || rate < 8000) return usage();
  for (const auto& [label, bars] : form)
    if (bars <= 0 || !(label == "intro" || label == "verse" || label == "pre" ||
                       label == "chorus" || label == "bridge" || label == "outro"))
      return usage();
  try {
    std::filesystem::create_directories(out);
    const SongKind negatives[] = {SongKind::through_composed, SongKind::speech,
                                  SongKind::through_composed, SongKind::noise, SongKind::silence};
    size_t songs = 0;  // verse-chorus songs so far
    for (int i = 0; i < count; ++i) {
      recap::bench::SongOptions o;
      o.seed = seed * 1000 + static_cast<unsigned long long>(i);
      o.rate = rate;
      o.form = form;
      o.bpm = bpm;
      o.key_up_last = key_up;
      if (!only_songs && i % 5 == 4)
        o.kind = negatives[(i / 5) % 5];
      else
        o.form_kind = kinds[songs++ % kinds.size()];
      auto song = recap::bench::make_song(o);
      char name[32];
      std::snprintf(name, sizeof name, "song-%03d", i);
      auto wav = std::filesystem::path(out) / (std::string(name) + ".wav");
      recap::bench::write_wav(wav.string(), song.samples, song.rate);
      std::ofstream truth(std::filesystem::path(out) / (std::string(name) + ".json"));
      truth << recap::bench::truth_json(song, wav.filename().string());
      if (!truth) throw std::runtime_error("cannot write the truth file of " + wav.string());
      std::printf("%s  %-16s %5.1f s  %3.0f bpm  %s\n", wav.filename().c_str(),
                  recap::bench::kind_name(song.kind).c_str(), song.duration(), song.bpm,
                  song.description.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-songs: %s\n", e.what());
    return 1;
  }
  return 0;
}

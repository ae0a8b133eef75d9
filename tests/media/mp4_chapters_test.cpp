// The chapter list written into an MP4 index: its box, and the index moved to the front with
// every chunk offset following the media data, on small files built box by box.
#include "platform/media/io/mp4_chapters.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/error.hpp"
#include "tests/support/support.hpp"

namespace recap::media {
namespace {

std::string be(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}
// The inverse of be. s.at() throws std::out_of_range when a field runs past the end, so a table
// that is too short fails the test instead of reading stray memory.
std::uint64_t read_be(const std::string& s, size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(s.at(at + i));
  return v;
}
// The size field counts its own 8-byte header: box("free", "") is 8 bytes long and says 8. The
// type has to be exactly four characters, or the stated size no longer matches.
std::string box(const std::string& type, const std::string& content) {
  return be(8 + content.size(), 4) + type + content;
}
// Contents are four bytes of version and flags, a 4-byte count, then the offsets. This is why the
// test reads the count at 4 and the first entry at 8.
std::string stco(const std::vector<std::uint32_t>& offsets) {
  std::string c = be(0, 4) + be(offsets.size(), 4);
  for (std::uint32_t o : offsets) c += be(o, 4);
  return box("stco", c);
}

// Boxes by path ("moov/udta/chpl"), contents without headers; containers are opened.
void boxes(const std::string& data, size_t begin, size_t end, const std::string& prefix,
           std::multimap<std::string, std::string>& out, std::vector<std::string>* order) {
  while (begin + 8 <= end) {
    const size_t size = read_be(data, begin, 4);
    const std::string type = data.substr(begin + 4, 4), path = prefix + type;
    if (order) order->push_back(type);
    // Containers are stored whole as well as opened, so the contents of "moov" plus 8 give the
    // length of the entire box.
    out.emplace(path, data.substr(begin + 8, size - 8));
    // The nested calls pass no order list, so it holds top-level types alone.
    for (const char* c : {"moov", "trak", "mdia", "minf", "stbl", "udta"})
      if (type == c) boxes(data, begin + 8, begin + size, path + "/", out, nullptr);
    begin += size;
  }
}

const std::string media_data = "picture and sound, chunk by chunk";

struct Built {
  std::string file;
  std::uint32_t first_chunk;  // where media_data begins
};

// The index goes last, after the media data, as the move expects. ftyp is 32 bytes and free 8, so
// mdat starts at 40 and first_chunk is 48. second_chunk is just a number in the table; nothing is
// placed there.
Built build(const std::string& path, std::uint32_t second_chunk, bool with_udta) {
  const std::string ftyp = box("ftyp", "isom" + be(512, 4) + "isomiso2avc1mp41");
  const std::string head = ftyp + box("free", "");
  const auto first_chunk = static_cast<std::uint32_t>(head.size() + 8);
  const std::string stbl = box("stbl", box("stsd", "entry") + stco({first_chunk, second_chunk}));
  const std::string moov = box(
      "moov", box("mvhd", std::string(100, '\0')) +
                  box("trak", box("tkhd", std::string(84, '\0')) + box("mdia", box("minf", stbl))) +
                  (with_udta ? box("udta", box("meta", "kept as it was")) : ""));
  Built b{head + box("mdat", media_data) + moov, first_chunk};
  test::write_file(path, b.file);
  return b;
}

// A start with a fraction and a title of two-byte letters, so that rounding to seconds or counting
// letters as bytes would show.
const std::vector<Chapter> two{{0, "One"}, {2.5, "שתיים"}};

TEST(Mp4Chapters, TheIndexMovesToTheFrontWithTheListAndTheOffsetsFollow) {
  struct Case {
    std::uint32_t second_chunk;
    bool with_udta;
    const char* table;  // after the move
  };
  // An offset near 4 GiB that the move would wrap makes the table 64-bit.
  for (const Case& c :
       {Case{200, true, "stco"}, Case{200, false, "stco"}, Case{0xffffff00u, true, "co64"}}) {
    SCOPED_TRACE(std::to_string(c.second_chunk) + (c.with_udta ? " with udta" : " without"));
    test::TempDir dir;
    const std::string path = (dir / "out.mp4").string();
    const Built before = build(path, c.second_chunk, c.with_udta);
    add_chapters_moving_index_to_front(path, "out.mp4", two);
    const std::string after = test::read_file(path);

    std::multimap<std::string, std::string> found;
    std::vector<std::string> order;
    boxes(after, 0, after.size(), "", found, &order);
    // The index lands between ftyp and free, so all that follows it moves by its whole length.
    EXPECT_EQ(order, (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
    const std::string& table =
        found.find(std::string("moov/trak/mdia/minf/stbl/") + c.table)->second;
    const int width = std::string(c.table) == "co64" ? 8 : 4;
    ASSERT_EQ(read_be(table, 4, 4), 2u);
    // Measured on the new index, which includes the chapter list and any widened table. With udta
    // and 32-bit offsets it is 355 bytes, so the first chunk goes from 48 to 403.
    const std::uint64_t shift = found.find("moov")->second.size() + 8;
    EXPECT_EQ(read_be(table, 8, width), before.first_chunk + shift);
    // 0xffffff00 is 256 below 4 GiB and the shift is larger than that, so the sum fits in 64 bits
    // but not in 32.
    EXPECT_EQ(read_be(table, 8 + width, width), c.second_chunk + shift);
    EXPECT_EQ(after.substr(before.first_chunk + shift, media_data.size()), media_data);
    EXPECT_EQ(found.find("moov/udta/chpl")->second, chpl_box(two).substr(8));
    if (c.with_udta) {
      EXPECT_EQ(found.find("moov/udta/meta")->second, "kept as it was");
    }
    // Growth is the chpl box, 8 bytes for a udta header where there was none, and 4 more bytes for
    // each of the two offsets when they become 64-bit.
    EXPECT_EQ(after.size(), before.file.size() + chpl_box(two).size() + (c.with_udta ? 0 : 8) +
                                (width == 8 ? 8 : 0));
  }
}

TEST(Mp4Chapters, AFileWhoseIndexIsNotAtTheEndIsRefusedAndLeftAsItWas) {
  test::TempDir dir;
  const std::string path = (dir / "out.mp4").string();
  const std::string ftyp = box("ftyp", "isom" + be(512, 4));
  const std::string file = ftyp + box("moov", box("mvhd", "")) + box("mdat", media_data);
  test::write_file(path, file);
  try {
    // The shown name differs from the path, which proves that the error uses the name meant for
    // the user.
    add_chapters_moving_index_to_front(path, "shown.mp4", two);
    FAIL() << "no error";
  } catch (const MediaError& e) {
    EXPECT_NE(std::string(e.what()).find("shown.mp4"), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::read_file(path), file);
}

TEST(Mp4Chapters, TheListHoldsStartsIn100nsAndWholeCharactersOfTitles) {
  const std::string b = chpl_box(two);
  EXPECT_EQ(b.substr(4, 4), "chpl");
  EXPECT_EQ(read_be(b, 8, 1), 1u);  // version
  EXPECT_EQ(read_be(b, 16, 1), 2u);
  EXPECT_EQ(read_be(b, 17, 8), 0u);
  // The title's length takes one byte before its text, so the next entry starts at 17 + 8 + 1 + 3
  // = 29.
  EXPECT_EQ(b.substr(25, 4), std::string("\x03", 1) + "One");
  // 2.5 s times 10,000,000 units a second.
  EXPECT_EQ(read_be(b, 29, 8), 25000000u);
  // The length counts bytes: five Hebrew letters make 10.
  EXPECT_EQ(b.substr(37), std::string("\x0a", 1) + "שתיים");

  // 150 Hebrew letters are 300 bytes: cut to 127 letters, not inside the 128th.
  std::string long_title;
  for (int i = 0; i < 150; ++i) long_title += "ש";
  // More chapters than the one-byte count can state; the list stops at 255.
  std::vector<Chapter> many(300, Chapter{1, long_title});
  const std::string m = chpl_box(many);
  EXPECT_EQ(read_be(m, 16, 1), 255u);
  EXPECT_EQ(read_be(m, 25, 1), 254u);
  EXPECT_EQ(m.substr(26, 254), long_title.substr(0, 254));
  // 17 bytes come before the entries, and each entry has 8 of start, 1 of length and 254 of title.
  EXPECT_EQ(m.size(), 17 + 255 * (9 + 254u));
}

}  // namespace
}  // namespace recap::media

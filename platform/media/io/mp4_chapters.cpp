/*
 * Adds a chapter list to a finished MP4 in place and moves its index to the front. top_level finds
 * the outer boxes, parse turns the moov at the end into a tree of Box, the tree gets a new chpl,
 * its chunk offsets are moved by the new index's size, and serialize turns it back into bytes.
 * Only then is the media data copied down, the index written into the gap and the file cut to
 * length. So a Damaged thrown while checking or planning leaves the file as it was.
 */
#include "platform/media/io/mp4_chapters.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/error.hpp"

namespace recap::media {
namespace {

// The chapter count and the title length are stored in one byte each, so 255 is the most they can
// hold.
constexpr size_t max_chapters = 255;
constexpr size_t max_title_bytes = 255;

void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// The caller must have checked that at + bytes lies within data. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended into the upper bits.
std::uint64_t get_be(const std::string& data, size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(data[at + i]);
  return v;
}

// A box of the index: the few that hold what is changed are opened, the others kept as
// they are.
struct Box {
  std::string type;
  std::string payload;  // of boxes not opened
  std::vector<Box> children;
  // Decides which of payload and children is measured and written out; the other is ignored.
  bool opened = false;
};

bool opens(const std::string& type) {
  return type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl" ||
         type == "udta";
}

class Damaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits data[begin, end) into boxes, going down into those that opens() accepts. A box must lie
// wholly within its parent and be at least as long as its header, so the loop always moves on.
std::vector<Box> parse(const std::string& data, size_t begin, size_t end) {
  std::vector<Box> boxes;
  while (begin < end) {
    if (end - begin < 8) throw Damaged("a box is cut short");
    std::uint64_t size = get_be(data, begin, 4);
    size_t header = 8;
    // A 32-bit size of 1 means the real size follows the type in 64 bits; 0 means the box runs to
    // the end of its parent.
    if (size == 1) {
      if (end - begin < 16) throw Damaged("a box is cut short");
      size = get_be(data, begin + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - begin;
    }
    if (size < header || size > end - begin) throw Damaged("a box has an impossible size");
    Box box;
    box.type = data.substr(begin + 4, 4);
    box.opened = opens(box.type);
    if (box.opened)
      box.children = parse(data, begin + header, begin + size);
    else
      box.payload = data.substr(begin + header, size - header);
    boxes.push_back(std::move(box));
    begin += size;
  }
  return boxes;
}

std::uint64_t content_size(const Box& box);
// Header included: 8 bytes, or 16 when the total would not fit 32 bits. serialize picks the header
// form from this result, so the two must agree, or the sizes written and the shift of the media
// data would be wrong.
std::uint64_t box_size(const Box& box) {
  std::uint64_t content = content_size(box);
  return content + (content + 8 > std::numeric_limits<std::uint32_t>::max() ? 16 : 8);
}
std::uint64_t content_size(const Box& box) {
  if (!box.opened) return box.payload.size();
  std::uint64_t size = 0;
  for (const Box& child : box.children) size += box_size(child);
  return size;
}

void serialize(const Box& box, std::string& out) {
  std::uint64_t size = box_size(box);
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    put_be(out, 1, 4);
    out += box.type;
    put_be(out, size, 8);
  } else {
    put_be(out, size, 4);
    out += box.type;
  }
  if (!box.opened)
    out += box.payload;
  else
    for (const Box& child : box.children) serialize(child, out);
}

template <typename F>
void each_box(Box& box, const F& f) {
  f(box);
  for (Box& child : box.children) each_box(child, f);
}

// The chunk offsets of an stco (32-bit) or co64 box.
struct Offsets {
  int width;
  std::uint64_t count;
};
// The payload is 4 bytes of version and flags, a 4-byte count, then the entries: 3 entries in an
// stco make 8 + 3 * 4 = 20 bytes. Any other length is refused, so loops over the entries stay
// within the payload.
Offsets offsets_of(const Box& box) {
  const int width = box.type == "co64" ? 8 : 4;
  if (box.payload.size() < 8) throw Damaged("a chunk offset table is cut short");
  const std::uint64_t count = get_be(box.payload, 4, 4);
  if (box.payload.size() != 8 + count * width) throw Damaged("a chunk offset table is cut short");
  return {width, count};
}

std::uint64_t largest_offset(const Box& box) {
  const Offsets o = offsets_of(box);
  std::uint64_t largest = 0;
  for (std::uint64_t i = 0; i < o.count; ++i)
    largest = std::max(largest, get_be(box.payload, 8 + i * o.width, o.width));
  return largest;
}

// Rewrites the table with every offset moved by `shift`, as co64 when `wide`.
void move_offsets(Box& box, std::uint64_t shift, bool wide) {
  const Offsets o = offsets_of(box);
  std::string payload = box.payload.substr(0, 8);
  for (std::uint64_t i = 0; i < o.count; ++i)
    put_be(payload, get_be(box.payload, 8 + i * o.width, o.width) + shift, wide ? 8 : 4);
  box.payload = std::move(payload);
  if (wide) box.type = "co64";
}

bool is_offset_table(const Box& b) { return b.type == "stco" || b.type == "co64"; }

std::string chpl_payload(const std::vector<Chapter>& chapters) {
  std::string p;
  put_be(p, 0x01000000, 4);  // version 1, no flags
  put_be(p, 0, 4);
  const size_t count = std::min(chapters.size(), max_chapters);
  put_be(p, count, 1);
  for (size_t i = 0; i < count; ++i) {
    const double start = std::max(0.0, chapters[i].start);
    // In units of 100 ns: 1.5 s is stored as 15000000. A negative start has been raised to 0, as
    // the field is unsigned.
    put_be(p, static_cast<std::uint64_t>(std::llround(start * 1e7)), 8);
    const std::string& title = chapters[i].title;
    // When the title is cut, title[length] is the first byte left out. If a two-byte character
    // sits at bytes 254 and 255, length goes from 255 to 254 and the whole character is dropped.
    size_t length = std::min(title.size(), max_title_bytes);
    // Never end inside a character: back off to the start of the one cut through.
    if (length < title.size())
      while (length > 0 && (static_cast<unsigned char>(title[length]) & 0xc0) == 0x80) --length;
    put_be(p, length, 1);
    p.append(title, 0, length);
  }
  return p;
}

// An open file, closed on every way out.
class File {
 public:
  File(const std::string& path, const std::string& name) : name_(name) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open the file");
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  std::uint64_t size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("cannot read the file");
    return static_cast<std::uint64_t>(st.st_size);
  }
  std::string read(std::uint64_t at, size_t count) {
    std::string data(count, '\0');
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pread(fd_, data.data() + done, count - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("cannot read the file");
      done += static_cast<size_t>(n);
    }
    return data;
  }
  void write(std::uint64_t at, const char* data, size_t count) {
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::pwrite(fd_, data + done, count - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("cannot write the file");
      done += static_cast<size_t>(n);
    }
  }
  void truncate(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail("cannot write the file");
  }
  void close() {
    int fd = fd_;
    // Cleared first, so that the destructor does not close the descriptor again when fail throws.
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write the file");
  }
  [[noreturn]] void fail(const std::string& what) {
    throw MediaError(in_quotes(name_) + ": " + what + ": " + std::strerror(errno));
  }

 private:
  std::string name_;
  int fd_ = -1;
};

struct TopBox {
  std::string type;
  std::uint64_t at = 0, size = 0;
};

std::vector<TopBox> top_level(File& file, std::uint64_t file_size) {
  std::vector<TopBox> boxes;
  for (std::uint64_t at = 0; at < file_size;) {
    if (file_size - at < 8) throw Damaged("the file ends inside a box header");
    // 16 bytes cover the long header form; near the end of the file fewer may be left.
    const std::string head = file.read(at, std::min<std::uint64_t>(16, file_size - at));
    std::uint64_t size = get_be(head, 0, 4);
    if (size == 1) {
      if (head.size() < 16) throw Damaged("the file ends inside a box header");
      size = get_be(head, 8, 8);
    } else if (size == 0) {
      size = file_size - at;
    }
    if (size < 8 || size > file_size - at) throw Damaged("a box has an impossible size");
    boxes.push_back({head.substr(4, 4), at, size});
    at += size;
  }
  return boxes;
}

}  // namespace

std::string chpl_box(const std::vector<Chapter>& chapters) {
  Box box{"chpl", chpl_payload(chapters), {}, false};
  std::string out;
  serialize(box, out);
  return out;
}

void add_chapters_moving_index_to_front(const std::string& path, const std::string& shown_name,
                                        const std::vector<Chapter>& chapters) {
  File file(path, shown_name);
  try {
    const std::uint64_t file_size = file.size();
    const std::vector<TopBox> top = top_level(file, file_size);
    if (top.size() < 3 || top.front().type != "ftyp" || top.back().type != "moov")
      throw Damaged("the index is not at the end");
    const TopBox ftyp = top.front(), old_moov = top.back();
    if (std::count_if(top.begin(), top.end(), [](const TopBox& b) { return b.type == "moov"; }) !=
        1)
      throw Damaged("there is more than one index");

    const std::string moov_bytes = file.read(old_moov.at, static_cast<size_t>(old_moov.size));
    std::vector<Box> parsed = parse(moov_bytes, 0, moov_bytes.size());
    Box& moov = parsed.at(0);
    auto udta = std::find_if(moov.children.begin(), moov.children.end(),
                             [](const Box& b) { return b.type == "udta"; });
    if (udta == moov.children.end()) {
      moov.children.push_back(Box{"udta", "", {}, true});
      // push_back may have moved the children, so the iterator is taken anew.
      udta = std::prev(moov.children.end());
    }
    // An old list is replaced, not joined by a second one.
    std::erase_if(udta->children, [](const Box& b) { return b.type == "chpl"; });
    udta->children.push_back(Box{"chpl", chpl_payload(chapters), {}, false});

    // Everything after ftyp moves down by the new index's size, which grows when a 32-bit
    // table has to widen to hold its moved offsets.
    std::uint64_t shift = 0;
    // Widening adds 4 bytes per entry, so shift grows and may push another table past 32 bits; the
    // loop runs until a pass widens nothing. A largest offset of 4294000000 with a shift of
    // 1000000 exceeds 4294967295 and widens. It ends because a widened table is co64 and is not
    // tested again.
    for (bool widened = true; widened;) {
      widened = false;
      shift = box_size(moov);
      each_box(moov, [&](Box& b) {
        if (b.type == "stco" &&
            largest_offset(b) + shift > std::numeric_limits<std::uint32_t>::max()) {
          // Shift 0 for now: the offsets move once, below, when the final shift is known.
          move_offsets(b, 0, true);
          widened = true;
        }
      });
    }
    each_box(moov, [&](Box& b) {
      if (is_offset_table(b)) move_offsets(b, shift, b.type == "co64");
    });
    std::string new_moov;
    serialize(moov, new_moov);

    // From the back, so that nothing is overwritten before it has been copied.
    const std::uint64_t begin = ftyp.at + ftyp.size, end = old_moov.at;
    constexpr std::uint64_t block = 4 << 20;
    // A block lands shift bytes further on, over itself, blocks already copied or the old index,
    // which is in memory by now.
    for (std::uint64_t stop = end; stop > begin;) {
      const std::uint64_t start = stop - std::min(block, stop - begin);
      const std::string data = file.read(start, static_cast<size_t>(stop - start));
      file.write(start + shift, data.data(), data.size());
      stop = start;
    }
    file.write(begin, new_moov.data(), new_moov.size());
    // The new end of the file; it drops what is left of the old index where that reached further.
    file.truncate(end + shift);
    // Closed here rather than in the destructor, so that a late write error is reported.
    file.close();
  } catch (const Damaged& e) {
    throw MediaError(in_quotes(shown_name) + ": cannot add the chapters: " + e.what());
  }
}

}  // namespace recap::media

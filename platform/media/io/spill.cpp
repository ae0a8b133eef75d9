/*
 * Keeps packets in a nameless temporary file next to the output and gives them back in the order
 * they were written. write appends a header and the packet's bytes at write_at_, and read takes
 * the next such record at read_at_. Each moves only its own offset, so writes and reads can be
 * interleaved.
 */
#include "platform/media/io/spill.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/error.hpp"

namespace recap::media {
namespace {

// Stored as raw memory, since only this process reads it back. These fields and the data bytes are
// what read restores of a packet.
struct Header {
  std::int64_t pts, dts, duration;
  std::int32_t flags, size;
};

// A file in `dir` that no name leads to: O_TMPFILE where the file system has it, else a
// fresh name removed at once.
int nameless_file(const std::filesystem::path& dir) {
#ifdef O_TMPFILE
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = (dir / ".recap-parts-XXXXXX").string();
  // mkostemp fills in the X's of name itself, so the unlink below removes the file really made.
  const int made = ::mkostemp(name.data(), O_CLOEXEC);
  if (made >= 0) ::unlink(name.c_str());
  return made;
}

}  // namespace

PacketSpill::PacketSpill(const std::string& output, const std::string& shown_name)
    : name_(shown_name) {
  std::filesystem::path dir = std::filesystem::path(output).parent_path();
  if (dir.empty()) dir = ".";
  fd_ = nameless_file(dir);
  if (fd_ < 0)
    throw MediaError(in_quotes(name_) + ": cannot make a temporary file beside it to hold " +
                     "the parts of the picture not yet written: " + std::strerror(errno));
}

PacketSpill::~PacketSpill() {
  if (fd_ >= 0) ::close(fd_);
}

void PacketSpill::at(std::int64_t offset, void* data, std::size_t size, bool writing) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n =
        writing ? ::pwrite(fd_, bytes, size, offset) : ::pread(fd_, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    // A count of 0 leaves errno unset, hence its own text in the message.
    if (n <= 0)
      throw MediaError(in_quotes(name_) + ": cannot " + (writing ? "write" : "read") +
                       " the temporary file beside it that holds the parts of the picture " +
                       "not yet written: " + (n < 0 ? std::strerror(errno) : "it ended early"));
    bytes += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
}

void PacketSpill::write(const AVPacket* packet) {
  Header h{packet->pts, packet->dts, packet->duration, packet->flags, packet->size};
  at(write_at_, &h, sizeof h, true);
  if (packet->size > 0)
    at(write_at_ + static_cast<std::int64_t>(sizeof h), packet->data,
       static_cast<std::size_t>(packet->size), true);
  // Moved only after both parts are written, so a failed record is not counted. With a 32-byte
  // header, 1000 bytes of data at offset 0 put the next record at 1032.
  write_at_ += static_cast<std::int64_t>(sizeof h) + packet->size;
}

bool PacketSpill::read(AVPacket* packet) {
  if (empty()) return false;
  av_packet_unref(packet);
  Header h{};
  at(read_at_, &h, sizeof h, false);
  // Resets the packet's fields without freeing what they held, so the unref comes before it and
  // the timestamps and flags are set after it.
  av::check(av_new_packet(packet, h.size), name_, "cannot allocate a packet");
  if (h.size > 0)
    at(read_at_ + static_cast<std::int64_t>(sizeof h), packet->data,
       static_cast<std::size_t>(h.size), false);
  packet->pts = h.pts;
  packet->dts = h.dts;
  packet->duration = h.duration;
  packet->flags = h.flags;
  read_at_ += static_cast<std::int64_t>(sizeof h) + h.size;
  return true;
}

}  // namespace recap::media

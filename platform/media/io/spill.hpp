// Packets set aside on disk, in order, in a file that has no name: it lives in the directory
// of the output (where the output's bytes are going anyway), and it is gone when its
// descriptor closes, however the process ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/media/io/ffmpeg.hpp"

namespace recap::media {

class PacketSpill {
 public:
  // Beside `output` (its directory); messages name `shown_name`.
  PacketSpill(const std::string& output, const std::string& shown_name);
  ~PacketSpill();
  PacketSpill(const PacketSpill&) = delete;
  PacketSpill& operator=(const PacketSpill&) = delete;

  // Appends `packet`: its data, time stamps, duration and flags (not its side data).
  void write(const AVPacket* packet);
  // The packet after the last one read, into `packet` (unreferenced first); false when every
  // packet written has been read.
  bool read(AVPacket* packet);
  bool empty() const { return read_at_ == write_at_; }

 private:
  void at(std::int64_t offset, void* data, std::size_t size, bool writing);

  std::string name_;
  int fd_ = -1;
  std::int64_t write_at_ = 0, read_at_ = 0;
};

}  // namespace recap::media

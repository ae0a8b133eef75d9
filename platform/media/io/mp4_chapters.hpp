// Chapters in MP4 and MOV files without a track of their own. Given chapters, FFmpeg's mov
// muxer writes a QuickTime text track for them besides the Nero chapter list (`chpl` in
// moov/udta), and players and editors list that track as a third stream. So the muxer
// writes no chapters and leaves its index (moov) at the end; this adds the list to the
// index and moves the index to the front, as the muxer's own faststart would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/base/settings.hpp"

namespace recap::media {

// The `chpl` box: version 1, chapter starts in units of 100 ns, titles of at most 255 bytes
// (cut between UTF-8 characters), at most 255 chapters (the first ones).
std::string chpl_box(const std::vector<Chapter>& chapters);

// Rewrites `file` (ftyp, ..., media data, moov last, as the muxer leaves it without
// faststart) in place: the chapter list joins moov's udta, moov moves to just after ftyp
// and every chunk offset moves with the media data (to 64 bits where 32 no longer hold
// it). Throws MediaError naming `shown_name` when the file is not laid out so or cannot
// be rewritten.
void add_chapters_moving_index_to_front(const std::string& file, const std::string& shown_name,
                                        const std::vector<Chapter>& chapters);

}  // namespace recap::media

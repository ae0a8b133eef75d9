// The recap's chapters: one per clip, from where the clip begins to fade in, titled by the
// first line of its captions; and the chapter list as video sites read it in a
// description.
#pragma once

#include <string>
#include <vector>

#include "platform/media/base/settings.hpp"
#include "platform/media/timeline/clip.hpp"
#include "platform/xlsx/workbook.hpp"

namespace recap::composition {

// Chapter k starts at starts[k] and takes the first line of captions[k] that holds more
// than white space; a clip without one takes its file's name without folder and
// extension (paths[k]). Titles are trimmed, one line, valid UTF-8 (a byte that is not
// becomes U+FFFD) and without control characters. The three lists are of one length.
std::vector<media::Chapter> make_chapters(const std::vector<double>& starts,
                                          const std::vector<std::string>& captions,
                                          const std::vector<std::string>& paths);

// The chapters of the faded clips (add_crossfade), from the data rows' captions. With the
// intro title on, the first clip's row is the title, so its chapter takes the title's
// first line.
std::vector<media::Chapter> recap_chapters(const xlsx::Sheet& ws,
                                           const std::vector<xlsx::Cell>& id_cells,
                                           const std::vector<media::Clip>& video_clips,
                                           const std::vector<media::Clip>& faded_clips);

// Whole seconds as a description writes them: M:SS, or H:MM:SS from an hour on.
std::string chapter_clock(int seconds);

// One line per chapter, "M:SS Title", times cut down to whole seconds; then, where video
// sites would not take the list (they want three chapters or more, each at least 10 seconds
// long, lengths read from the cut-down times and the recap's
// `duration`), one line saying why.
std::vector<std::string> chapter_list(const std::vector<media::Chapter>& chapters, double duration);

}  // namespace recap::composition

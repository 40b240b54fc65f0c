// Splitting the text of small kernel files (/proc, cgroupfs): their lines, the blank-separated
// words of a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel::posixproc {

// The pieces of `text` between `separator`s, empty pieces left out: split_text(text, '\n') gives
// the lines of a file (no trailing empty one), split_text(line, ' ') the words of a line.
std::vector<std::string> split_text(std::string_view text, char separator);

}  // namespace ostrel::posixproc

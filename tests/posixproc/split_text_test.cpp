#include "posixproc/split_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::posixproc {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitText, GivesThePiecesBetweenSeparatorsLeavingOutEmptyOnes) {
  struct Case {
    const char* text;
    char separator;
    Pieces pieces;
  };
  const Case kCases[] = {
      {"", '\n', {}},
      {"\n", '\n', {}},
      {"412", '\n', {"412"}},
      {"412\n413\n", '\n', {"412", "413"}},  // a file's last line break ends no piece
      {"412\n\n413", '\n', {"412", "413"}},
      // mountinfo's fields: separators side by side, at the start and at the end
      {" 29 1  8:1 / /a\\040b rw ", ' ', {"29", "1", "8:1", "/", "/a\\040b", "rw"}},
      {"0::/user.slice", ' ', {"0::/user.slice"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_text(c.text, c.separator), c.pieces);
  }
}

}  // namespace
}  // namespace ostrel::posixproc

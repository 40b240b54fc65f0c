#include "base/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace ostrel::base {
namespace {

#ifdef _WIN32

TEST(SystemErrorText, IsTheSystemDescriptionAndTheNumber) {
  // Wine's descriptions differ from Windows' ("Access denied." / "Access is denied."), so only
  // the shape is checked: the system's sentence without its line break, then the number.
  for (int code : {2, 5, 32}) {
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    const std::string text = system_error_text(code);
    SCOPED_TRACE(text);
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_TRUE(text.ends_with(suffix));
    const std::string description = text.substr(0, text.size() - suffix.size());
    EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(description.ends_with('.'));
  }
}

TEST(SystemErrorText, UnknownCodeStillNamesTheNumber) {
  EXPECT_EQ(system_error_text(0x7ffffff0), "Unknown error (os error 2147483632)");
}

#else

TEST(SystemErrorText, AppendsTheErrorNumber) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(system_error_text(EACCES), "Permission denied (os error 13)");
}

#endif

}  // namespace
}  // namespace ostrel::base

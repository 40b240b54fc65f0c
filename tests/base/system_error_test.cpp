#include "base/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ostrel::base {
namespace {

TEST(SystemErrorText, AppendsTheErrorNumber) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(system_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace ostrel::base

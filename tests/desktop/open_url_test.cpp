// Which addresses the page may have opened in the browser.
#include "desktop/open_url.h"

#include <gtest/gtest.h>

namespace ostrel::desktop {
namespace {

TEST(OpenUrl, OnlyTheTwoLoopbackFormsWithAPort) {
  struct Case {
    const char* url;
    bool ok;
  };
  // Ports run from 1 to 65535 without leading zeros, so 65535 passes while 65536, 0 and 05173
  // fail. The example.com and user@ rows contain "localhost" too, so searching for that word would
  // not be enough.
  const Case kCases[] = {
      {"http://localhost:5173/", true},
      {"http://127.0.0.1:8080/", true},
      {"http://localhost:1/", true},
      {"http://localhost:65535/", true},
      {"http://localhost:65536/", false},
      {"http://localhost:0/", false},
      {"http://localhost:05173/", false},
      {"http://localhost:/", false},
      {"http://localhost/", false},
      {"http://localhost:5173", false},
      {"http://localhost:5173/admin", false},
      {"http://localhost:5173/?x=1", false},
      {"http://localhost:5173/#top", false},
      {"https://localhost:5173/", false},
      {"HTTP://localhost:5173/", false},
      {"http://localhost.example.com:5173/", false},
      {"http://user@localhost:5173/", false},
      {"http://[::1]:5173/", false},
      {"http://127.0.0.2:5173/", false},
      {"file:///etc/passwd", false},
      {" http://localhost:5173/", false},
      {"http://localhost:5173/\n", false},
      {"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_openable_url(c.url), c.ok);
  }
}

TEST(OpenUrl, AnythingElseIsRefusedWithoutOpening) {
  // The refusal comes back as an error with a fixed text, so this test needs no browser.
  auto opened = open_local_url("file:///etc/passwd");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message,
            "Only http://localhost:{port}/ and http://127.0.0.1:{port}/ addresses can be opened");
}

}  // namespace
}  // namespace ostrel::desktop

/*
 * Checks the rules for serving the built-in page over its own URI scheme. A request path is turned
 * into a resource path or refused, the MIME type follows from the name's ending, and a URI counts
 * as the page only when its scheme and host both match. The last two tests cover the content
 * security policy, whose style sources come from a JSON text and are filtered before they are
 * added.
 */
#include "desktop/uri_scheme.h"

#include <gtest/gtest.h>

namespace ostrel::desktop {
namespace {

// The empty path and "/" both stand for index.html; other accepted paths are appended to the
// resource prefix unchanged.
TEST(PageScheme, PathsInsideThePageMapToResources) {
  struct Case {
    const char* path;
    const char* resource;
  };
  const Case cases[] = {
      {"", "/com/talvena/ostrel/ui/index.html"},
      {"/", "/com/talvena/ostrel/ui/index.html"},
      {"/index.html", "/com/talvena/ostrel/ui/index.html"},
      {"/assets/index-4f2a.js", "/com/talvena/ostrel/ui/assets/index-4f2a.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto got = page_resource_path(c.path);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.resource);
  }
}

TEST(PageScheme, PathsThatCouldLeaveThePageAreRefused) {
  // Refusal covers the form of a path, not just where it leads: "/./index.html" and "//index.html"
  // would still name the page, and "/%2e%2e/x" is refused with its escapes undecoded. "index.html"
  // fails for want of the leading slash, though the empty path is accepted.
  for (const char* path :
       {"/..", "/../etc/passwd", "/assets/../../x", "/./index.html", "//index.html", "/assets/",
        "/a\\b", "/%2e%2e/x", "index.html", "/a\x01"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(page_resource_path(path).has_value());
  }
}

TEST(PageScheme, MimeTypes) {
  EXPECT_EQ(page_mime_type("/x/index.html"), "text/html");
  EXPECT_EQ(page_mime_type("/x/assets/a.js"), "text/javascript");
  EXPECT_EQ(page_mime_type("/x/assets/a.css"), "text/css");
  EXPECT_EQ(page_mime_type("/x/favicon.svg"), "image/svg+xml");
  EXPECT_EQ(page_mime_type("/x/font.woff2"), "font/woff2");
  // A name without an extension falls back to the generic binary type.
  EXPECT_EQ(page_mime_type("/x/blob"), "application/octet-stream");
}

TEST(PageScheme, OnlyThePageOriginIsNavigable) {
  EXPECT_TRUE(is_page_uri("ostrel://app/index.html"));
  EXPECT_TRUE(is_page_uri("ostrel://app/"));
  EXPECT_TRUE(is_page_uri("ostrel://app"));
  EXPECT_TRUE(is_page_uri("ostrel://app/index.html#editor"));
  // The host must match as a whole: "apple" and "app.evil" both begin with "app", so a plain
  // prefix test would let them through.
  EXPECT_FALSE(is_page_uri("ostrel://apple/index.html"));
  EXPECT_FALSE(is_page_uri("ostrel://app.evil/index.html"));
  EXPECT_FALSE(is_page_uri("https://example.com/"));
  EXPECT_FALSE(is_page_uri("file:///etc/passwd"));
  EXPECT_FALSE(is_page_uri("about:blank"));
}

}  // namespace
}  // namespace ostrel::desktop

namespace ostrel::desktop {
namespace {

TEST(PageScheme, ThePolicyAllowsOnlyTheListedStyleHashes) {
  // Only the first of the four entries may pass. The last one packs two sources into a single
  // string, so it shows that an entry is judged whole and not by how it starts.
  std::string policy = page_content_security_policy(
      R"({"styleSrc": ["'sha256-43DGWdfWMSBwhue074Mb/XjGxqbIj/6J6PE3FNaAlAY='",
                       "'unsafe-inline'", "https://evil.example", "'sha256-x' 'unsafe-eval'"]})");
  // The semicolon right after the hash proves that nothing else was appended to the directive.
  EXPECT_NE(policy.find("style-src 'self' 'sha256-43DGWdfWMSBwhue074Mb/XjGxqbIj/6J6PE3FNaAlAY=';"),
            std::string::npos)
      << policy;
  for (const char* banned : {"unsafe-inline", "unsafe-eval", "evil", "'sha256-x'"}) {
    SCOPED_TRACE(banned);
    EXPECT_EQ(policy.find(banned), std::string::npos);
  }
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
}

TEST(PageScheme, WithoutAHashListStylesComeOnlyFromFiles) {
  // In order: empty text, text that is not JSON, JSON that is not an object, and a styleSrc that
  // is not an array. Each gives the plain 'self' rule.
  for (const char* text : {"", "nonsense", "[]", R"({"styleSrc": "x"})"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(page_content_security_policy(text).find("style-src 'self';"), std::string::npos);
  }
}

}  // namespace
}  // namespace ostrel::desktop

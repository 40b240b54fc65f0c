/*
 * Runs the updater's HTTP client against a LoopbackServer inside the test process. Tests register
 * answers by path, make a request with allow_loopback set where plain HTTP should pass, then check
 * the result and, in some cases, what the server recorded. Two kinds of outcome are kept apart
 * throughout: an HTTP error status is a normal response, while a refused URL, an oversized body or
 * a broken connection is an error with a message.
 */
#include "updater/http_client.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "fakes/loopback_http_server.h"

namespace ostrel::updater {
namespace {

using fakes::LoopbackServer;

TEST(HttpClientTest, StatusTextUsesTheStandardReasonPhrase) {
  struct Case {
    unsigned status;
    const char* text;
  };
  // 599 and 299 have no standard phrase, so the number is kept and a fixed placeholder follows it.
  constexpr Case kCases[] = {
      {404, "404 Not Found"},
      {500, "500 Internal Server Error"},
      {403, "403 Forbidden"},
      {418, "418 I'm a teapot"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(status_text(c.status), c.text);
  }
}

TEST(HttpClientTest, GetsTheBodyAndSendsTheHeadersGiven) {
  LoopbackServer server;
  server.set("/a", {200, "OK", "hello", {}});
  const auto response = http_get({.url = server.url("/a"),
                                  .headers = {{"Accept", "application/octet-stream"}},
                                  .allow_loopback = true});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 200u);
  EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "hello");
  const auto requests = server.requests();
  // This has to stop the test when nothing was recorded, since the next line indexes the first
  // request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("accept"), "application/octet-stream");
}

TEST(HttpClientTest, AnswersErrorStatusesAsResponses) {
  LoopbackServer server;
  // No answer was registered for this path, so the server's own 404 comes back, and it must arrive
  // as a value rather than an error.
  const auto response = http_get({.url = server.url("/missing"), .allow_loopback = true});
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->status, 404u);
}

TEST(HttpClientTest, FollowsRedirectsOnlyToAcceptedUrls) {
  LoopbackServer server;
  // The first Location is relative and must be resolved against the request's URL; the one of
  // /away is absolute, plain HTTP and not loopback, so it is refused even with allow_loopback set.
  server.set("/old", {302, "Found", "", {{"Location", "/new"}}});
  server.set("/new", {200, "OK", "moved", {}});
  server.set("/away", {301, "Moved Permanently", "", {{"Location", "http://example.org/x"}}});

  const auto followed = http_get({.url = server.url("/old"), .allow_loopback = true});
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_EQ(std::string(followed->body.begin(), followed->body.end()), "moved");

  const auto refused = http_get({.url = server.url("/away"), .allow_loopback = true});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "The redirect target must use HTTPS: http://example.org/x");
}

TEST(HttpClientTest, StreamsOnlyASuccessfulBodyAndNeverMoreThanTheCap) {
  LoopbackServer server;
  constexpr std::uint64_t kCap = 100 * 1024;
  const std::string fits(kCap, 'a');
  // Three times the cap, 307,200 bytes against 102,400, so the limit is crossed well before the
  // body ends.
  const std::string above(3 * kCap, 'b');
  server.set("/fits", {200, "OK", fits, {}, /*send_length=*/false});
  server.set("/announced", {200, "OK", above, {}});
  server.set("/unannounced", {200, "OK", above, {}, /*send_length=*/false});
  server.set("/gone", {410, "Gone", above, {}});
  struct Case {
    const char* path;
    std::uint64_t received;  // what the sink got
    const char* failure;     // "" when the status is answered
  };
  // A body of exactly the cap passes, so the limit is inclusive. An announced length above it
  // fails before the sink gets a byte, while an unannounced one may deliver up to the cap first.
  // The 410 body is just as large, yet it causes no failure, because only a successful body is
  // streamed.
  const Case kCases[] = {
      {"/fits", kCap, ""},
      {"/announced", 0, "is larger than 100 KiB, the most ostrel accepts"},
      {"/unannounced", kCap, "is larger than 100 KiB, the most ostrel accepts"},
      {"/gone", 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::uint64_t received = 0;
    const auto status = http_get_streamed(
        {.url = server.url(c.path), .allow_loopback = true, .max_body_bytes = kCap},
        [&](std::span<const std::uint8_t> piece) -> base::Result<void> {
          received += piece.size();
          return {};
        });
    if (*c.failure == '\0') {
      ASSERT_TRUE(status.has_value()) << status.error().message;
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message,
                "The download from " + server.url(c.path) + " " + c.failure);
    }
    // Pieces past the cap are never handed on, whether or not the answer announced its size.
    if (*c.failure == '\0') {
      EXPECT_EQ(received, c.received);
    } else {
      // How much arrives before the failure depends on how the body is split into pieces, so only
      // an upper bound can be checked; for /announced that bound is zero.
      EXPECT_LE(received, c.received);
    }
  }
}

TEST(HttpClientTest, RefusesPlainHttpUnlessLoopbackIsAllowed) {
  LoopbackServer server;
  const auto refused = http_get({.url = server.url("/a"), .allow_loopback = false});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "The URL must use HTTPS: " + server.url("/a"));
  // The refusal must come before any connection is made, so the server has seen nothing.
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientTest, ReportsAFailedConnection) {
  // The URL outlives the server, whose destruction at the end of the block frees the port.
  std::string url;
  {
    LoopbackServer server;
    url = server.url("/gone");
  }  // nothing listens on its port any more
  const auto failed = http_get({.url = url, .allow_loopback = true});
  ASSERT_FALSE(failed.has_value());
  // rfind with position 0 is a starts-with test; the rest of the message gives the cause and is
  // left open.
  EXPECT_EQ(failed.error().message.rfind("The request to " + url + " failed: ", 0), 0u)
      << failed.error().message;
}

TEST(HttpClientTest, RefusesToBlockTheEventLoopsThread) {
  LoopbackServer server;
  server.set("/a", {200, "OK", "hello", {}});
  // What the GUI thread holds while its loop runs.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  const auto refused = http_get({.url = server.url("/a"), .allow_loopback = true});
  // Released before the assertions, because a failed ASSERT returns at once and would leave the
  // context held for later tests.
  g_main_context_release(g_main_context_default());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "The updater cannot make a request on the thread of the event loop");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace ostrel::updater

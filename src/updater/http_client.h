// Blocking HTTP GET over libsoup, for the updater's two requests (the manifest and the artefact).
//
// Every body is capped: an answer whose Content-Length is above the request's max_body_bytes is
// refused before its body is read, and one that grows past it (without a length, or longer than
// it said) is cut off at the cap. http_get_streamed hands the body on in pieces as it arrives, so
// a large artefact is never held in memory.
//
// Thread safety: each call makes its own session on a private main context, so calls may run on
// any number of worker threads at once. Never call it on the GUI thread: it blocks until the
// whole body has arrived.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ostrel::updater {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers = {};  // sent as given
  bool allow_loopback = false;           // see check_url; redirects are held to the same rule
  std::uint64_t max_body_bytes = 1 << 20;
};

struct HttpResponse {
  unsigned status = 0;
  std::vector<std::uint8_t> body;
};

// Sends the request and reads the whole answer, whatever its status. Fails when no answer came
// (no connection, TLS failure, a redirect to a URL the rule refuses, ...), when the body is above
// the cap, and at once when called on the thread that runs the default main context's loop.
base::Result<HttpResponse> http_get(const HttpRequest& request);

// Receives the body piece by piece; a failure it answers ends the request with that failure.
using BodySink = std::function<base::Result<void>(std::span<const std::uint8_t>)>;

// As http_get, but only a 2xx answer's body is read, into `sink`; other answers are left unread.
// Answers the status.
base::Result<unsigned> http_get_streamed(const HttpRequest& request, const BodySink& sink);

// "256 MiB", "1.5 KiB", "300 bytes": a size for messages.
std::string size_text(std::uint64_t bytes);

// The standard reason phrase of an HTTP status code ("Not Found" for 404), or empty when the code
// has none.
std::string_view reason_phrase(unsigned status);

// "{code} {reason}", or "{code} <unknown status code>" for a code without a reason phrase.
std::string status_text(unsigned status);

}  // namespace ostrel::updater

// Blocking HTTP GET over libsoup, for the updater's two requests (the manifest and the artefact).
//
// Thread safety: each call makes its own session on a private main context, so calls may run on
// any number of worker threads at once. Never call it on the GUI thread: it blocks until the
// whole body has arrived.
#pragma once

#include <cstdint>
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
};

struct HttpResponse {
  unsigned status = 0;
  std::vector<std::uint8_t> body;
};

// Sends the request and reads the whole answer, whatever its status. Fails only when no answer
// came (no connection, TLS failure, a redirect to a URL the rule refuses, ...), and at once when
// called on the thread that runs the default main context's loop.
base::Result<HttpResponse> http_get(const HttpRequest& request);

// The standard reason phrase of an HTTP status code ("Not Found" for 404), or empty when the code
// has none.
std::string_view reason_phrase(unsigned status);

// "{code} {reason}", or "{code} <unknown status code>" for a code without a reason phrase.
std::string status_text(unsigned status);

}  // namespace ostrel::updater

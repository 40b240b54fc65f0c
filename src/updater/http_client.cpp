/*
 * Carries a GET through to its final answer. Both public calls go through `get`, which puts each
 * URL through check_url, follows redirects in a loop and leaves the body to read_body. Bytes flow
 * from libsoup's stream through one fixed buffer into a sink: http_get's own sink gathers them in
 * the response, while http_get_streamed passes its caller's sink on. A status such as 404 counts
 * as success here, so callers must look at the status; errors mean a refused URL, a failed
 * transfer, a body above the cap or a failing sink.
 */
#include "updater/http_client.h"

#include <libsoup/soup.h>

#include <algorithm>

#include "base/build_info.h"
#include "base/scope_exit.h"
#include "updater/settings.h"

namespace ostrel::updater {

namespace {

// Seconds a connection may stay silent before the request is given up.
constexpr unsigned kIoTimeoutSeconds = 60;

// The phrase is a view of a string literal, so reason_phrase can hand it out without a copy and it
// stays valid for the life of the program.
struct Reason {
  unsigned status;
  std::string_view phrase;
};

// The IANA HTTP status code registry's reason phrases.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Only the codes that ask for the request to be sent elsewhere count. 300, 304 and 305 are also in
// the 3xx range but go back to the caller as final answers.
bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Redirects followed before the request is given up.
constexpr int kMaxRedirects = 10;

}  // namespace

namespace {

base::Error too_large(const std::string& url, std::uint64_t limit) {
  return base::Error{base::ErrorCode::invalid_argument, "The download from " + url +
                                                            " is larger than " + size_text(limit) +
                                                            ", the most ostrel accepts"};
}

// Reads the body of an answer into `sink`, refusing more than `limit` bytes.
base::Result<void> read_body(GInputStream* stream, SoupMessage* message, const std::string& url,
                             std::uint64_t limit, const BodySink& sink) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  // A declared length is compared first, so an oversized body costs no transfer. A chunked answer
  // declares none and is held to the limit only by the count in the loop.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > limit) {
    return std::unexpected(too_large(url, limit));
  }
  std::vector<std::uint8_t> buffer(64 * 1024);
  std::uint64_t received = 0;
  for (;;) {
    g_autoptr(GError) error = nullptr;
    // A read may return fewer bytes than the buffer holds: n is negative on error, 0 at the end of
    // the body, and otherwise the number of bytes that are valid in this round.
    const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
    if (n < 0)
      return base::fail(base::ErrorCode::io,
                        "The download from " + url + " failed: " + std::string(error->message));
    if (n == 0)
      return {};
    received += static_cast<std::uint64_t>(n);
    // The count is checked before the sink sees the piece, so the sink never receives more than
    // `limit` bytes in total. With a limit of 1048576, sixteen full reads of 65536 bytes reach it
    // exactly and pass; one more byte fails. Pieces handed over earlier are not taken back, so the
    // owner of the sink has to discard them on failure.
    if (received > limit)
      return std::unexpected(too_large(url, limit));
    if (auto taken = sink(std::span(buffer.data(), static_cast<std::size_t>(n))); !taken)
      return taken;
  }
}

// Sends the request, following redirects, and hands a 2xx body (or, with `every_body`, any
// body) to `sink`. Answers the final status.
base::Result<unsigned> get(const HttpRequest& request, const BodySink& sink, bool every_body) {
  // The GUI thread owns the default context while its loop runs; blocking there would freeze
  // the window for as long as the network takes.
  if (g_main_context_is_owner(g_main_context_default())) {
    return base::fail(base::ErrorCode::other,
                      "The updater cannot make a request on the thread of the event loop");
  }
  if (auto checked = check_url(request.url, request.allow_loopback, "The URL"); !checked)
    return std::unexpected(checked.error());

  // A private context keeps this request's I/O off whatever loop the calling thread may have.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // Declared before the session and the messages, so it is destroyed after them: they are released
  // while their context is still the thread's default, and only then is the context popped and
  // dropped.
  const base::ScopeExit pop_context([&] {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  });

  const std::string user_agent = "ostrel/" + std::string(base::build::kVersion);
  // The options travel as C varargs, so the timeout must really be an unsigned int to match the
  // property's type, and the list must end with a null pointer.
  g_autoptr(SoupSession) session = soup_session_new_with_options(
      "timeout", kIoTimeoutSeconds, "user-agent", user_agent.c_str(), nullptr);

  // Redirects are followed here rather than by libsoup so that every target passes check_url
  // before anything is sent to it.
  std::string url = request.url;
  // `redirects` is the number already followed when a request is sent. Redirect answers at 0 to 9
  // are followed and one at 10 is refused, so at most eleven requests go out. The message, stream
  // and error belong to a single round and are released before the next.
  for (int redirects = 0;; ++redirects) {
    g_autoptr(SoupMessage) message = soup_message_new(SOUP_METHOD_GET, url.c_str());
    // libsoup returns null for a string it cannot parse as a URL, and sending a null message is
    // not allowed.
    if (message == nullptr)
      return base::fail(base::ErrorCode::invalid_argument, "The URL is not a valid URL: " + url);
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& header : request.headers)
      soup_message_headers_replace(headers, header.name.c_str(), header.value.c_str());

    g_autoptr(GError) error = nullptr;
    g_autoptr(GInputStream) stream = soup_session_send(session, message, nullptr, &error);
    // A null stream means that no answer arrived, and `error` is then set. An answer with an error
    // status still comes with a stream and goes on below.
    if (stream == nullptr) {
      return base::fail(base::ErrorCode::io,
                        "The request to " + url + " failed: " + error->message);
    }
    const unsigned status = soup_message_get_status(message);
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
    // A redirect status without a Location gives nowhere to go, so it falls through and is treated
    // as the final answer.
    if (is_redirect(status) && location != nullptr) {
      if (redirects == kMaxRedirects)
        return base::fail(base::ErrorCode::io,
                          "The request to " + request.url + " was redirected too many times");
      // Location may be relative, so it is resolved against the URL that sent it, not the one
      // first requested: `b.json` answered for the path `/a/latest.json` leads to `/a/b.json`.
      g_autofree char* next =
          g_uri_resolve_relative(url.c_str(), location, G_URI_FLAGS_NONE, nullptr);
      if (next == nullptr) {
        return base::fail(base::ErrorCode::io,
                          std::string("The server redirected to an invalid URL: ") + location);
      }
      if (auto checked = check_url(next, request.allow_loopback, "The redirect target"); !checked) {
        return std::unexpected(checked.error());
      }
      // `url` takes a copy because `next` is freed when this round ends. The redirect's own body
      // is dropped unread.
      url = next;
      continue;
    }
    if (every_body || (status >= 200 && status <= 299)) {
      if (auto read = read_body(stream, message, url, request.max_body_bytes, sink); !read)
        return std::unexpected(read.error());
    }
    // Reached for any status that is not a followed redirect. For a streamed 404 the sink has not
    // been called at all.
    return status;
  }
}

}  // namespace

base::Result<HttpResponse> http_get(const HttpRequest& request) {
  HttpResponse response;
  auto status = get(
      request,
      [&](std::span<const std::uint8_t> piece) -> base::Result<void> {
        // Growth is bounded by max_body_bytes, since read_body checks the running total before it
        // calls this.
        response.body.insert(response.body.end(), piece.begin(), piece.end());
        return {};
      },
      /*every_body=*/true);
  // On failure the partly filled response is dropped, so a caller never sees a truncated body.
  if (!status)
    return std::unexpected(status.error());
  response.status = *status;
  return response;
}

base::Result<unsigned> http_get_streamed(const HttpRequest& request, const BodySink& sink) {
  return get(request, sink, /*every_body=*/false);
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * kKiB;
  // The largest unit that divides the size exactly is used, so nothing is rounded: 268435456 gives
  // "256 MiB", and 1049600, which is 1 MiB and 1 KiB, gives "1025 KiB". The lower bounds keep 0,
  // which every unit divides, at "0 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0)
    return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0)
    return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string_view reason_phrase(unsigned status) {
  const auto found = std::find_if(std::begin(kReasons), std::end(kReasons),
                                  [&](const Reason& reason) { return reason.status == status; });
  return found == std::end(kReasons) ? std::string_view() : found->phrase;
}

std::string status_text(unsigned status) {
  // An empty phrase marks a code outside the table, so 404 gives "404 Not Found" and 299 gives
  // "299 <unknown status code>".
  const auto phrase = reason_phrase(status);
  return std::to_string(status) + " " +
         std::string(phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

}  // namespace ostrel::updater

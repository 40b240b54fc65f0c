/*
 * Serves the page's files from resources built into the program, under a URI scheme of its own.
 * register_page_scheme() connects the scheme to on_page_request_cb(), which checks the origin,
 * maps the path to a resource, looks it up and answers with a type and security headers. A request
 * that fails one of these steps gets the same 404. The content security policy is worked out at
 * the first page served and reused from then on.
 */
#include "desktop/uri_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <array>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>

namespace ostrel::desktop {

namespace {

constexpr const char* kResourcePrefix = "/com/talvena/ostrel/ui/";

// The size must equal the number of entries: a spare slot would hold an empty extension, which
// matches any path. The dot is part of the extension, so "a.mjs" does not match ".js".
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kMimeTypes{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain"},
    {".wasm", "application/wasm"},
}};

bool ends_with(std::string_view s, std::string_view suffix) {
  // The length is tested first because the subtraction would wrap for a shorter string and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void finish_not_found(WebKitURISchemeRequest* request) {
  static const char kBody[] = "Not found";
  // The stream does not copy the text, so kBody has to be static. The size leaves out the closing
  // zero: 10 - 1 = 9 bytes.
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// Built once from the embedded csp.json.
const std::string& embedded_policy() {
  static const std::string policy = [] {
    g_autoptr(GBytes) bytes = g_resources_lookup_data("/com/talvena/ostrel/ui/csp.json",
                                                      G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    std::string_view text;
    if (bytes != nullptr) {
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      text = std::string_view(data, size);
    }
    // A missing resource leaves text empty, which does not parse and gives the policy without
    // extra style hashes. The view points into bytes, so it must be used before this lambda
    // returns.
    return page_content_security_policy(text);
  }();
  return policy;
}

void on_page_request_cb(WebKitURISchemeRequest* request, gpointer /*user_data*/) {
  g_assert(WEBKIT_IS_URI_SCHEME_REQUEST(request));
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The origin is checked here because page_resource_path() sees only the path.
  if (uri == nullptr || !is_page_uri(uri)) {
    finish_not_found(request);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto resource = page_resource_path(path != nullptr ? path : "");
  if (!resource) {
    finish_not_found(request);
    return;
  }
  g_autoptr(GBytes) bytes =
      g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    finish_not_found(request);
    return;
  }
  auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  std::string mime(page_mime_type(*resource));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", embedded_policy().c_str());
  // The browser then goes by the declared type, so a new kind of script or style file needs its
  // entry in kMimeTypes.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// Maps "/assets/app.js" to the same path below kResourcePrefix, and an empty path or "/" to
// index.html. "/a//b", "/a/" and "/../x" give nothing, as each has an empty or dot segment.
std::optional<std::string> page_resource_path(std::string_view request_path) {
  if (request_path.empty() || request_path == "/")
    return std::string(kResourcePrefix) + "index.html";
  if (request_path.front() != '/')
    return std::nullopt;
  std::string_view rest = request_path.substr(1);
  std::string out = kResourcePrefix;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..")
      return std::nullopt;
    for (char c : segment) {
      // A percent sign is refused, not decoded, so "%2e%2e" cannot stand for "..". The cast keeps
      // UTF-8 bytes from 0x80 up from being negative and so counting as control characters.
      if (c == '\\' || c == '%' || c == '\0' || static_cast<unsigned char>(c) < 0x20) {
        return std::nullopt;
      }
    }
    out += segment;
    if (slash == std::string_view::npos)
      break;
    out += '/';
    rest = rest.substr(slash + 1);
  }
  return out;
}

// Only whole, quoted hashes are taken from the JSON. An entry such as "'unsafe-inline'", or one
// with a semicolon that would start a new directive, is dropped without a message.
std::string page_content_security_policy(std::string_view csp_json) {
  static const std::regex kHash("'sha(256|384|512)-[A-Za-z0-9+/]+={0,2}'");
  std::string styles = "'self'";
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so styles stays
  // at 'self'.
  auto doc = nlohmann::json::parse(csp_json, nullptr, /*allow_exceptions=*/false);
  if (doc.is_object()) {
    auto list = doc.find("styleSrc");
    if (list != doc.end() && list->is_array()) {
      for (const auto& item : *list) {
        if (item.is_string() && std::regex_match(item.get<std::string>(), kHash)) {
          styles += " " + item.get<std::string>();
        }
      }
    }
  }
  return "default-src 'none'; script-src 'self'; style-src " + styles +
         "; img-src 'self' data:; font-src 'self' data:; connect-src 'self'; media-src 'self'; "
         "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

// The comparison is case-sensitive: "a.PNG" goes out as application/octet-stream.
std::string_view page_mime_type(std::string_view path) {
  for (const auto& [ext, mime] : kMimeTypes) {
    if (ends_with(path, ext))
      return mime;
  }
  return "application/octet-stream";
}

bool is_page_uri(std::string_view uri) {
  std::string_view origin = kPageOrigin;
  if (uri.substr(0, origin.size()) != origin)
    return false;
  // A matching prefix is not enough: kPageOrigin followed directly by "x" is another origin. The
  // length test comes first so that the index stays in range.
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

// Call it before a page under this scheme is loaded in the context. Marking the scheme as secure
// lets the page use features that need a secure context.
void register_page_scheme(WebKitWebContext* context) {
  g_return_if_fail(WEBKIT_IS_WEB_CONTEXT(context));
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request_cb, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace ostrel::desktop

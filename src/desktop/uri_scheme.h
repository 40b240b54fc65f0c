// The page's own URI scheme: ostrel://app/<path> serves the built page embedded in the
// executable, with its MIME type and a strict Content-Security-Policy. Nothing outside the
// embedded page is reachable through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace ostrel::desktop {

inline constexpr const char* kPageScheme = "ostrel";
inline constexpr const char* kPageOrigin = "ostrel://app";
inline constexpr const char* kPageEntry = "ostrel://app/index.html";

// The policy sent with every response: scripts and styles only from the page's own files, plus
// the inline style blocks whose hashes the page's build lists in csp.json ({"styleSrc":
// ["'sha256-…'"]}). Anything in that list that is not such a hash is left out.
std::string page_content_security_policy(std::string_view csp_json);

// The GResource path for a request path, or nothing when the path is not a plain relative
// path inside the page ("..", ".", empty segments, backslashes, percent escapes, NUL).
std::optional<std::string> page_resource_path(std::string_view request_path);

// MIME type by file extension; JavaScript is "text/javascript".
std::string_view page_mime_type(std::string_view path);

// Whether `uri` belongs to the page (scheme and host), so navigation may go there.
bool is_page_uri(std::string_view uri);

// Registers the scheme on `context` (secure, CORS-enabled for module scripts).
void register_page_scheme(WebKitWebContext* context);

}  // namespace ostrel::desktop

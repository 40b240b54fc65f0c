/*
 * Matches an address against two loopback forms, and launches the default handler only for one
 * that passes.
 */
#include "desktop/open_url.h"

#include <gio/gio.h>

#include <array>

namespace ostrel::desktop {

bool is_openable_url(std::string_view url) {
  static constexpr std::array<std::string_view, 2> kPrefixes = {"http://localhost:",
                                                                "http://127.0.0.1:"};
  for (std::string_view prefix : kPrefixes) {
    if (!url.starts_with(prefix) || !url.ends_with('/'))
      continue;
    std::string_view port = url.substr(prefix.size(), url.size() - prefix.size() - 1);
    // Five digits cannot overflow the sum below; "65536" gets through here and fails at the final
    // comparison, while "0" is refused as a leading zero.
    if (port.empty() || port.size() > 5 || port.front() == '0')
      return false;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9')
        return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
  }
  return false;
}

base::Result<void> open_local_url(const std::string& url) {
  if (!is_openable_url(url))
    return base::fail(base::ErrorCode::invalid_argument,
                      "Only http://localhost:{port}/ and http://127.0.0.1:{port}/ addresses can "
                      "be opened");
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
    return base::fail(base::ErrorCode::io, error->message);
  return {};
}

}  // namespace ostrel::desktop

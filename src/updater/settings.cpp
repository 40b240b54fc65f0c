/*
 * Assembles the updater's configuration from build constants and judges the values in it: whether
 * a key is present and whether a URL may be requested. The checks keep no state and take the
 * section or the loopback permission as arguments, so check_url serves both the configured
 * endpoints and the download URL a manifest names.
 */
#include "updater/settings.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/build_info.h"
#include "updater/build_config.h"
#include "updater/install.h"
#include "updater/package_manager.h"

namespace ostrel::updater {

namespace {

bool is_blank(std::string_view text) {
  // An empty text counts as blank, since all_of is true for an empty range. Taking unsigned char
  // keeps isspace defined for bytes above 127.
  return std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isspace(c) != 0; });
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1" || host == "[::1]")
    return true;
  // 127.0.0.0/8, written as a dotted quad.
  GInetAddress* address = g_inet_address_new_from_string(std::string(host).c_str());
  if (address == nullptr)
    return false;
  const bool loopback = g_inet_address_get_is_loopback(address) != 0;
  g_object_unref(address);
  return loopback;
}

}  // namespace

UpdaterConfig builtin_updater_config() {
  std::string endpoint(build::kEndpoint);
  std::string pubkey(build::kPubkey);
  // Test builds only: the end-to-end tests point the app at their own loopback server and at a
  // key made for the run. A release build never reads these.
  if constexpr (build::kAllowLoopback) {
    // A variable set to an empty string still replaces the built-in value; an empty endpoint then
    // leaves the array below empty.
    if (const char* value = std::getenv("OSTREL_TEST_UPDATE_ENDPOINT"))
      endpoint = value;
    if (const char* value = std::getenv("OSTREL_TEST_UPDATE_PUBKEY"))
      pubkey = value;
  }
  UpdaterConfig config;
  config.section["endpoints"] = nlohmann::ordered_json::array();
  if (!endpoint.empty())
    config.section["endpoints"].push_back(endpoint);
  config.section["pubkey"] = pubkey;
  config.allow_loopback = build::kAllowLoopback;
  config.max_download_bytes = build::kMaxDownloadBytes;
  // When the program's path cannot be found, the flag keeps its default of false.
  if (auto program = running_executable_path())
    config.installed_by_package_manager = installed_by_dpkg(*program);
  return config;
}

std::string_view running_version() {
  return base::build::kVersion;
}

bool has_usable_pubkey(const nlohmann::ordered_json& section) {
  if (!section.is_object())
    return false;
  const auto key = section.find("pubkey");
  return key != section.end() && key->is_string() && !is_blank(key->get_ref<const std::string&>());
}

base::Result<void> check_url(std::string_view url, bool allow_loopback, std::string_view what) {
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) {
    return base::fail(base::ErrorCode::invalid_argument,
                      std::string(what) + " is not a valid URL: " + text);
  }
  const std::string scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool loopback = host != nullptr && is_loopback_host(host);
  // `host` points into `uri`, so it must be judged before this release; `scheme` is a copy and
  // outlives it.
  g_uri_unref(uri);

  if (scheme == "https" || (allow_loopback && loopback && scheme == "http"))
    return {};
  return base::fail(base::ErrorCode::invalid_argument,
                    std::string(what) + " must use HTTPS: " + text);
}

}  // namespace ostrel::updater

/*
 * Turns the manifest's JSON text into a Release for one platform. platform_keys builds the lookup
 * keys from names fixed at compile time, and parse_manifest takes them as a parameter, reads the
 * version and notes, picks one entry and reads its url and signature. Each problem comes back as
 * an error, with `not_found` kept for a manifest that offers nothing for the given keys and
 * `invalid_argument` for one that is malformed. The url and signature are returned as written,
 * without being checked here.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

namespace ostrel::updater {

namespace {

using nlohmann::json;

// This text becomes part of the lookup keys, so changing it stops existing manifests from
// matching. A system that is neither Windows nor Apple's counts as "linux".
constexpr std::string_view kSystem =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#else
    "linux";
#endif

constexpr std::string_view kArchitecture =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#elif defined(__arm__)
        "armv7";
#else
        "unknown";
#endif

// Installer kinds this platform can take, tried after the plain key.
std::vector<std::string_view> installer_kinds() {
#if defined(_WIN32)
  // The order is a preference: with both kinds in a manifest and no plain key, "nsis" wins.
  return {"nsis", "msi"};
#else
  return {"bundle"};
#endif
}

// `where` is added to the messages to say which object was read, such as " in platform
// `linux-x86_64`"; it is empty for the top level.
base::Result<std::string> read_string(const json& object, const char* key, std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end()) {
    return base::fail(
        base::ErrorCode::invalid_argument,
        "The update manifest has no \"" + std::string(key) + "\"" + std::string(where));
  }
  // A JSON null ends up here too: the key exists, but its value is not a string.
  if (!it->is_string()) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The update manifest's \"" + std::string(key) + "\"" + std::string(where) +
                          " is not a string");
  }
  return it->get<std::string>();
}

std::string joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& key : keys) {
    if (!text.empty())
      text += ", ";
    text += "`" + key + "`";
  }
  return text;
}

}  // namespace

std::string platform_name() {
  return std::string(kSystem) + "-" + std::string(kArchitecture);
}

std::vector<std::string> platform_keys() {
  const std::string base = platform_name();
  // On 64-bit x86 Linux this gives "linux-x86_64", then "linux-x86_64-bundle".
  std::vector<std::string> keys{base};
  for (const auto kind : installer_kinds())
    keys.push_back(base + "-" + std::string(kind));
  return keys;
}

base::Result<Release> parse_manifest(std::string_view json_text,
                                     const std::vector<std::string>& keys) {
  // With exceptions off, a syntax error yields a discarded value instead of a throw, so it has to
  // be tested before anything else is asked of `manifest`.
  const json manifest = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded())
    return base::fail(base::ErrorCode::invalid_argument, "The update manifest is not valid JSON");
  if (!manifest.is_object()) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The update manifest is not a JSON object");
  }

  Release release;
  auto version = read_string(manifest, "version", "");
  if (!version)
    return std::unexpected(version.error());
  release.version = *version;
  auto parsed = parse_version(release.version);
  if (!parsed) {
    // The parser's message is written to follow on from this prefix, so the two read as one
    // sentence.
    return base::fail(base::ErrorCode::invalid_argument,
                      "The update manifest's version " + parsed.error().message);
  }
  release.parsed_version = std::move(*parsed);

  // An empty string is kept as notes that are present but empty, unlike a missing or null value.
  if (const auto notes = manifest.find("notes"); notes != manifest.end() && !notes->is_null()) {
    if (!notes->is_string()) {
      return base::fail(base::ErrorCode::invalid_argument,
                        "The update manifest's \"notes\" is not a string");
    }
    release.notes = notes->get<std::string>();
  }

  // Points into `manifest`, which lives until the function returns, so it stays valid after the
  // iterators below are gone.
  const json* entry = nullptr;
  std::string where;
  // Once "platforms" exists, the top-level url and signature are not considered, even if no key
  // matches.
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) {
      return base::fail(base::ErrorCode::invalid_argument,
                        "The update manifest's \"platforms\" is not an object");
    }
    // The order of `keys` decides, not the order in the manifest. The first match is final: if its
    // entry is malformed, parsing fails rather than trying the next key.
    for (const auto& key : keys) {
      if (const auto found = platforms->find(key); found != platforms->end()) {
        entry = &*found;
        where = " in platform `" + key + "`";
        break;
      }
    }
    if (entry == nullptr) {
      return base::fail(base::ErrorCode::not_found,
                        "None of the platform keys " + joined(keys) +
                            " was found in the update manifest's \"platforms\" object");
    }
    if (!entry->is_object()) {
      return base::fail(base::ErrorCode::invalid_argument,
                        "The update manifest's entry" + where + " is not an object");
    }
  } else if (manifest.contains("url") || manifest.contains("signature")) {
    // Either field is enough to choose this form, so a manifest with only one of them gets the
    // precise error about the other from read_string.
    entry = &manifest;
  } else {
    return base::fail(base::ErrorCode::not_found,
                      "The update manifest has neither a \"platforms\" object nor a \"url\"");
  }

  auto url = read_string(*entry, "url", where);
  if (!url)
    return std::unexpected(url.error());
  auto signature = read_string(*entry, "signature", where);
  if (!signature)
    return std::unexpected(signature.error());
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

}  // namespace ostrel::updater

#include "updater/updater.h"

#include <string_view>

#include "updater/artefact.h"
#include "updater/http_client.h"
#include "updater/install.h"

namespace ostrel::updater {

namespace {

base::Result<std::vector<std::string>> read_endpoints(const nlohmann::ordered_json& section) {
  const auto none = [] {
    return base::fail(base::ErrorCode::invalid_argument, "No update endpoint is configured");
  };
  if (!section.is_object())
    return none();
  const auto endpoints = section.find("endpoints");
  if (endpoints == section.end() || !endpoints->is_array() || endpoints->empty())
    return none();
  std::vector<std::string> urls;
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) {
      return base::fail(base::ErrorCode::invalid_argument,
                        "The update endpoint is not a string: " + endpoint.dump());
    }
    urls.push_back(endpoint.get<std::string>());
  }
  return urls;
}

}  // namespace

base::Result<Updater> build_updater(const UpdaterConfig& config) {
  auto endpoints = read_endpoints(config.section);
  if (!endpoints)
    return std::unexpected(endpoints.error());
  for (const auto& endpoint : *endpoints) {
    if (auto checked = check_url(endpoint, config.allow_loopback, "The update endpoint"); !checked)
      return std::unexpected(checked.error());
  }
  if (!has_usable_pubkey(config.section)) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "No public key is configured for verifying updates");
  }
  auto key = parse_public_key(config.section["pubkey"].get<std::string>());
  if (!key)
    return std::unexpected(key.error());
  return Updater(std::move(*endpoints), *key, config.allow_loopback);
}

base::Result<std::optional<Release>> Updater::check() const {
  // Endpoints are tried in order; the first that answers a usable manifest decides.
  base::Error last;
  for (const auto& endpoint : endpoints_) {
    auto answer = check_endpoint(endpoint);
    if (answer)
      return answer;
    last = std::move(answer.error());
  }
  return std::unexpected(std::move(last));
}

base::Result<std::optional<Release>> Updater::check_endpoint(const std::string& endpoint) const {
  auto response = http_get({.url = endpoint,
                            .headers = {{"Accept", "application/json"}},
                            .allow_loopback = allow_loopback_});
  if (!response)
    return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return base::fail(base::ErrorCode::io, "The update manifest could not be fetched: status " +
                                               status_text(response->status));
  }
  const std::string_view text(reinterpret_cast<const char*>(response->body.data()),
                              response->body.size());
  auto release = parse_manifest(text, platform_keys());
  if (!release)
    return std::unexpected(release.error());

  auto running = parse_version(running_version());
  if (!running)
    return std::unexpected(running.error());
  if (compare_versions(release->parsed_version, *running) <= 0)
    return std::nullopt;
  return std::optional<Release>(std::move(*release));
}

base::Result<std::vector<std::uint8_t>> Updater::download(const Release& release) const {
  if (auto checked = check_url(release.url, allow_loopback_, "The download URL"); !checked)
    return std::unexpected(checked.error());
  // Release hosts tell artefacts from pages by this header; the request carries no other Accept.
  auto response = http_get({.url = release.url,
                            .headers = {{"Accept", "application/octet-stream"}},
                            .allow_loopback = allow_loopback_});
  if (!response)
    return std::unexpected(response.error());
  if (response->status < 200 || response->status > 299) {
    return base::fail(base::ErrorCode::io,
                      "Download request failed with status: " + status_text(response->status));
  }
  if (auto verified = verify_signature(response->body, release.signature, key_); !verified)
    return std::unexpected(verified.error());
  return std::move(response->body);
}

base::Result<void> Updater::install(const Release& release, UpdateHost& host) const {
  auto artefact = download(release);
  if (!artefact)
    return std::unexpected(artefact.error());

  auto executable = host.executable_path();
  if (!executable)
    return std::unexpected(executable.error());
  auto program = extract_program(*artefact, executable->filename().string());
  if (!program)
    return std::unexpected(program.error());
  auto staged = StagedProgram::create(*executable, *program);
  if (!staged)
    return std::unexpected(staged.error());

  // From here on the old version stops: commands end before their program is swapped.
  host.before_exit();
  if (auto committed = staged->commit(); !committed)
    return std::unexpected(committed.error());
  return host.relaunch(*executable, host.arguments());
}

}  // namespace ostrel::updater

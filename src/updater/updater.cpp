/*
 * Carries an update from configuration to relaunch. build_updater validates the endpoints and the
 * key and stores them in an Updater; check() turns a manifest into a release newer than the
 * running version; install() downloads that release, stages it, swaps it in and relaunches. Each
 * step hands its error straight back, so a later step can rely on the earlier ones having
 * succeeded. The order in download() and install() is what keeps unverified bytes from being
 * unpacked and the old version running until its successor is ready.
 */
#include "updater/updater.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/system_error.h"
#include "updater/elf_kind.h"
#include "updater/http_client.h"
#include "updater/mapped_file.h"
#include "updater/release_signature.h"

namespace ostrel::updater {

namespace fs = std::filesystem;

namespace {

base::Error io_error(std::string what) {
  return base::Error{base::ErrorCode::io, std::move(what) + ": " + base::last_system_error_text()};
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal interrupted the call before it wrote anything: the same bytes are tried again.
    if (n < 0 && errno == EINTR)
      continue;
    // Zero counts as a failure too, since retrying without progress could loop for ever.
    if (n <= 0)
      return false;
    // write() may take fewer bytes than offered: if it takes 4 of 10, the remaining 6 go round
    // again.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// A missing section and a missing, empty or mistyped list share one message. An entry that is not
// a string fails the whole list instead of being skipped, so a success holds at least one URL.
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
  // One unacceptable URL refuses the whole configuration, even when the others would do.
  for (const auto& endpoint : *endpoints) {
    if (auto checked = check_url(endpoint, config.allow_loopback, "The update endpoint"); !checked)
      return std::unexpected(checked.error());
  }
  if (!has_usable_pubkey(config.section)) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "No public key is configured for verifying updates");
  }
  // The lookup is on a const object, where operator[] needs the key to exist; has_usable_pubkey
  // has just established that it does and that it is a string.
  auto key = parse_public_key(config.section["pubkey"].get<std::string>());
  if (!key)
    return std::unexpected(key.error());
  return Updater(std::move(*endpoints), *key, config);
}

base::Result<std::optional<Release>> Updater::check() const {
  // Endpoints are tried in order; the first that answers a usable manifest decides.
  base::Error last;
  // std::nullopt counts as an answer, so an endpoint with nothing newer ends the loop and later
  // ones are asked only after a failure. When all fail, the last one's error is reported;
  // read_endpoints refuses an empty list, so there is one.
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
  // The view borrows the response's body, so `response` must stay alive while the manifest is
  // parsed.
  const std::string_view text(reinterpret_cast<const char*>(response->body.data()),
                              response->body.size());
  auto release = parse_manifest(text, platform_keys());
  if (!release)
    return std::unexpected(release.error());

  auto running = parse_version(running_version());
  if (!running)
    return std::unexpected(running.error());
  // Equal and older versions are both turned down: with 0.5.0 running, a manifest offering 0.5.0
  // or 0.4.9 answers std::nullopt.
  if (compare_versions(release->parsed_version, *running) <= 0)
    return std::nullopt;
  return std::optional<Release>(std::move(*release));
}

base::Result<DownloadFile> Updater::download(const Release& release, const fs::path& root) const {
  // This URL comes from the manifest, so the endpoint checks made in build_updater do not cover
  // it.
  if (auto checked = check_url(release.url, allow_loopback_, "The download URL"); !checked)
    return std::unexpected(checked.error());
  // Parsed before the file is created and the request made, so a malformed signature costs no
  // download.
  auto signature = parse_signature(release.signature);
  if (!signature)
    return std::unexpected(signature.error());
  auto file = DownloadFile::beside(root);
  if (!file)
    return std::unexpected(file.error());

  // Release hosts tell artefacts from pages by this header; the request carries no other Accept.
  Blake2bHasher hasher;
  auto status =
      http_get_streamed({.url = release.url,
                         .headers = {{"Accept", "application/octet-stream"}},
                         .allow_loopback = allow_loopback_,
                         .max_body_bytes = max_download_bytes_},
                        [&](std::span<const std::uint8_t> piece) -> base::Result<void> {
                          // Hashing each piece as it arrives spares a second read of the file when
                          // the signature covers the digest.
                          hasher.update(piece);
                          if (!write_all(file->fd(), piece))
                            return std::unexpected(io_error("Cannot install the update: writing " +
                                                            file->path().string() + " failed"));
                          return {};
                        });
  if (!status)
    return std::unexpected(status.error());
  if (*status < 200 || *status > 299) {
    return base::fail(base::ErrorCode::io,
                      "Download request failed with status: " + status_text(*status));
  }

  // A legacy signature signs the bytes themselves: they are read back from the file.
  MappedFile mapped;
  if (!signature->prehashed) {
    if (auto mapping = MappedFile::open(file->fd()); mapping)
      mapped = std::move(*mapping);
    else
      return std::unexpected(mapping.error());
  }
  // The digest is passed for either kind of signature; the bytes are mapped only for a legacy one.
  if (auto verified = verify_signature(*signature, key_, hasher.finish(), mapped.bytes());
      !verified)
    return std::unexpected(verified.error());
  // The comment counts as evidence only once the signature holds, so this check must stay after
  // the verification. It ties the file to the version the manifest claimed.
  if (auto bound =
          check_release_comment(signature->trusted_comment, release.version, platform_name());
      !bound)
    return std::unexpected(bound.error());
  return file;
}

base::Result<void> Updater::install(const Release& release, UpdateHost& host) const {
  auto executable = host.executable_path();
  if (!executable)
    return std::unexpected(executable.error());
  auto root = bundle_root_of(*executable);
  if (!root)
    return std::unexpected(root.error());
  // Found out before the download, so that an unknown machine type ends the update early; unpack()
  // is given it further down.
  const auto running = running_elf_kind();
  if (!running)
    return base::fail(base::ErrorCode::other, "The running program's machine type is unknown");
  // Runs before download() puts its own file beside the same root, so this update's files cannot
  // be among those cleared.
  remove_update_leftovers(*root);

  auto staged = [&]() -> base::Result<StagedBundle> {
    auto artefact = download(release, *root);
    if (!artefact)
      return std::unexpected(artefact.error());
    return StagedBundle::unpack(artefact->path(), *root, *running);
  }();  // the downloaded file is gone once unpacked
  if (!staged)
    return std::unexpected(staged.error());

  // From here on the old version stops: commands end before their program is swapped.
  host.before_exit();
  // before_exit() has already run, so a failure from here on reaches the caller after the old
  // version's work was stopped.
  if (auto committed = staged->commit(); !committed)
    return std::unexpected(committed.error());
  // Built from the root instead of reusing `executable`, so it names the program within the tree
  // that has just been swapped in.
  return host.relaunch(*root / "bin" / "ostrel", host.arguments());
}

}  // namespace ostrel::updater

// The updater: asks the release manifest whether a newer version is published, downloads and
// verifies its artefact, and installs it.
//
//   auto updater = build_updater(builtin_updater_config());
//   auto release = updater->check();              // std::nullopt when up to date
//   updater->install(**release, host);            // ends the process when it succeeds
//
// Only a bundle updates itself (bundle.h); an install from the package manager is updated by it.
// The artefact is streamed to a file beside the bundle, never held in memory, and refused above
// the configured size. Nothing is unpacked before its signature is verified and found to be made
// for the manifest's version and this platform (release_signature.h), and nothing is stopped
// (UpdateHost::before_exit) before the whole new tree is unpacked, checked and flushed beside the
// old one.
//
// Thread safety: an Updater is an immutable value; every call blocks on the network and must run
// on a worker thread, never the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "updater/bundle.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/settings.h"
#include "updater/update_host.h"

namespace ostrel::updater {

class Updater {
 public:
  // Fetches the manifest anew and answers this platform's release when it is newer than the
  // running version, std::nullopt when it is not.
  base::Result<std::optional<Release>> check() const;

  // Downloads and verifies the release's bundle, unpacks it beside the running one, calls
  // host.before_exit(), swaps the two trees and calls host.relaunch() with the new program.
  base::Result<void> install(const Release& release, UpdateHost& host) const;

 private:
  friend base::Result<Updater> build_updater(const UpdaterConfig& config);
  Updater(std::vector<std::string> endpoints, PublicKey key, const UpdaterConfig& config)
      : endpoints_(std::move(endpoints)),
        key_(key),
        allow_loopback_(config.allow_loopback),
        max_download_bytes_(config.max_download_bytes) {}

  base::Result<std::optional<Release>> check_endpoint(const std::string& endpoint) const;

  // The release's artefact, in a file beside the bundle at `root`, verified.
  base::Result<DownloadFile> download(const Release& release,
                                      const std::filesystem::path& root) const;

  std::vector<std::string> endpoints_;
  PublicKey key_;
  bool allow_loopback_ = false;
  std::uint64_t max_download_bytes_ = 0;
};

// An updater for the "updater" section: its endpoints must be acceptable URLs and its "pubkey" a
// minisign public key.
base::Result<Updater> build_updater(const UpdaterConfig& config);

}  // namespace ostrel::updater

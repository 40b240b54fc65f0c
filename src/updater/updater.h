// The updater: asks the release manifest whether a newer version is published, downloads and
// verifies its artefact, and installs it.
//
//   auto updater = build_updater(builtin_updater_config());
//   auto release = updater->check();              // std::nullopt when up to date
//   updater->install(**release, host);            // ends the process when it succeeds
//
// Nothing is written to disk or run before the artefact's signature is verified, and nothing is
// stopped (UpdateHost::before_exit) before the new program is safely staged beside the old one.
//
// Thread safety: an Updater is an immutable value; every call blocks on the network and must run
// on a worker thread, never the GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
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

  // Downloads the release's artefact and verifies its signature; answers its bytes.
  base::Result<std::vector<std::uint8_t>> download(const Release& release) const;

  // download(), then takes the program out of the artefact, stages it beside the executable,
  // calls host.before_exit(), replaces the executable and calls host.relaunch().
  base::Result<void> install(const Release& release, UpdateHost& host) const;

 private:
  friend base::Result<Updater> build_updater(const UpdaterConfig& config);
  Updater(std::vector<std::string> endpoints, PublicKey key, bool allow_loopback)
      : endpoints_(std::move(endpoints)), key_(key), allow_loopback_(allow_loopback) {}

  base::Result<std::optional<Release>> check_endpoint(const std::string& endpoint) const;

  std::vector<std::string> endpoints_;
  PublicKey key_;
  bool allow_loopback_ = false;
};

// An updater for the "updater" section: its endpoints must be acceptable URLs and its "pubkey" a
// minisign public key.
base::Result<Updater> build_updater(const UpdaterConfig& config);

}  // namespace ostrel::updater

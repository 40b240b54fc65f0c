// "check_update" and "install_update" end to end: a real HTTP server on loopback, manifests and
// artefacts signed with minisign key pairs made for this run, and a throw-away executable that
// the install replaces and starts again.
#include "updater/update_commands.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "archive_builder.h"
#include "fakes/loopback_http_server.h"
#include "test_support.h"
#include "updater/install.h"

namespace ostrel::updater {
namespace {

namespace fs = std::filesystem;
using fakes::LoopbackServer;
using nlohmann::ordered_json;
using testing::ArchiveKind;
using testing::Bytes;
using testing::make_archive;
using testing::read_bytes;
using testing::ScratchDir;
using testing::SigningKey;
using testing::to_bytes;
using testing::write_bytes;

const fs::path kProbe = fs::path(OSTREL_BIN_DIR) / "updater_relaunch_probe";

// Records what the updater asks of the application; relaunch really starts the new program.
class RecordingHost : public UpdateHost {
 public:
  RecordingHost(fs::path executable, std::vector<std::string> arguments)
      : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

  base::Result<fs::path> executable_path() override { return executable_; }
  std::vector<std::string> arguments() override { return arguments_; }
  void before_exit() override {
    ++before_exit_calls;
    executable_at_before_exit = read_bytes(executable_);
  }
  base::Result<void> relaunch(const fs::path& program,
                              const std::vector<std::string>& arguments) override {
    auto pid = start_detached(program, arguments);
    if (!pid)
      return std::unexpected(pid.error());
    relaunched_pid = *pid;
    return {};
  }

  int before_exit_calls = 0;
  Bytes executable_at_before_exit;
  pid_t relaunched_pid = -1;

 private:
  fs::path executable_;
  std::vector<std::string> arguments_;
};

class UpdateCommandsTest : public ::testing::Test {
 protected:
  UpdateCommandsTest() {
    // The running "application": a throw-away copy of a small program.
    fs::create_directory(dir_ / "app");
    fs::copy_file("/bin/true", executable_);
    old_program_ = read_bytes(executable_);
    new_program_ = read_bytes(kProbe);
  }

  UpdaterConfig config() const {
    return {{{"endpoints", {server_.url("/public/ostrel/latest.json")}},
             {"pubkey", release_key_.pubkey_setting()}},
            /*allow_loopback=*/true};
  }

  // Publishes a manifest for `version` whose artefact at /download/artefact is `artefact`,
  // signed with `key` (the signature made over `signed_bytes` when given).
  void publish(const std::string& version, const Bytes& artefact, const SigningKey& key,
               const Bytes* signed_bytes = nullptr, std::optional<std::string> notes = "Fixes",
               bool legacy = false) {
    ordered_json manifest = {{"version", version}, {"pub_date", "2026-12-01T00:00:00Z"}};
    if (notes)
      manifest["notes"] = *notes;
    manifest["platforms"]["linux-x86_64"] = {
        {"url", server_.url("/download/artefact")},
        {"signature", key.sign(signed_bytes ? *signed_bytes : artefact, legacy)}};
    server_.set("/public/ostrel/latest.json", {200, "OK", manifest.dump(), {}});
    server_.set("/download/artefact",
                {200, "OK", std::string(artefact.begin(), artefact.end()), {}});
  }

  void publish(const std::string& version) { publish(version, new_program_, release_key_); }

  // Nothing was stopped or written: the commands run on, the old program is in place, and no
  // staged file is left beside it.
  void expect_untouched(const RecordingHost& host) {
    EXPECT_EQ(host.before_exit_calls, 0);
    EXPECT_EQ(read_bytes(executable_), old_program_);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "app"), fs::directory_iterator()), 1);
  }

  // Waits for the relaunched program to end and answers the arguments it wrote.
  std::string relaunched_arguments(const RecordingHost& host) {
    EXPECT_GT(host.relaunched_pid, 0);
    if (host.relaunched_pid <= 0)
      return "";
    int status = 0;
    EXPECT_EQ(::waitpid(host.relaunched_pid, &status, 0), host.relaunched_pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto text = read_bytes(out_file_);
    return std::string(text.begin(), text.end());
  }

  RecordingHost make_host() {
    return RecordingHost(executable_, {out_file_.string(), "--hidden", "two words"});
  }

  ScratchDir dir_;
  fs::path executable_ = dir_.path() / "app" / "ostrel";
  fs::path out_file_ = dir_.path() / "relaunched.txt";
  Bytes old_program_;
  Bytes new_program_;
  LoopbackServer server_;
  SigningKey release_key_{dir_.path(), "release"};
};

TEST_F(UpdateCommandsTest, CheckAnswersTheNewerVersion) {
  publish("0.5.0");
  const auto info = check_update(config());
  ASSERT_TRUE(info.has_value()) << info.error().message;
  ASSERT_TRUE(info->has_value());
  EXPECT_EQ(to_json(**info).dump(), R"({"version":"0.5.0","notes":"Fixes"})");
}

TEST_F(UpdateCommandsTest, CheckGivesNullNotesWhenTheManifestHasNone) {
  publish("0.4.1", new_program_, release_key_, nullptr, std::nullopt);
  const auto info = check_update(config());
  ASSERT_TRUE(info.has_value()) << info.error().message;
  ASSERT_TRUE(info->has_value());
  EXPECT_EQ(to_json(**info).dump(), R"({"version":"0.4.1","notes":null})");
}

TEST_F(UpdateCommandsTest, AnEqualOrLowerVersionIsNoUpdate) {
  for (const char* version : {"0.4.0", "0.3.9", "0.4.0-rc.2", "0.4.0+rebuilt"}) {
    SCOPED_TRACE(version);
    publish(version);
    const auto info = check_update(config());
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_FALSE(info->has_value());

    auto host = make_host();
    const auto installed = install_update(config(), host);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message, "ostrel is already up to date");
    expect_untouched(host);
  }
}

TEST_F(UpdateCommandsTest, FetchesTheManifestAnewForEveryCall) {
  publish("0.3.0");
  ASSERT_FALSE(check_update(config()).value().has_value());
  publish("0.6.0");
  EXPECT_EQ(check_update(config()).value().value().version, "0.6.0");
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(UpdateCommandsTest, AMissingPlatformGivesTheUpdatersMessage) {
  const ordered_json manifest = {
      {"version", "0.5.0"},
      {"platforms", {{"windows-x86_64", {{"url", "https://a/x"}, {"signature", "s"}}}}}};
  server_.set("/public/ostrel/latest.json", {200, "OK", manifest.dump(), {}});
  const std::string message =
      "None of the platform keys `linux-x86_64`, `linux-x86_64-appimage` was found in the update "
      "manifest's \"platforms\" object";

  const auto info = check_update(config());
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().message, message);
  auto host = make_host();
  const auto installed = install_update(config(), host);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().message, message);
  expect_untouched(host);
}

TEST_F(UpdateCommandsTest, WithoutAUsablePubkeyCheckAsksNothingOfTheNetwork) {
  publish("0.5.0");
  for (const ordered_json& pubkey :
       {ordered_json(), ordered_json(""), ordered_json("  \n"), ordered_json(42)}) {
    SCOPED_TRACE(pubkey.dump());
    UpdaterConfig unreleased = config();
    if (pubkey.is_null())
      unreleased.section.erase("pubkey");
    else
      unreleased.section["pubkey"] = pubkey;
    const auto info = check_update(unreleased);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().message, "updates are only available in released builds");

    // "install_update" makes no such test: it fails with the updater's own text.
    auto host = make_host();
    const auto installed = install_update(unreleased, host);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message, "No public key is configured for verifying updates");
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCommandsTest, TheBuiltInConfigurationOfThisBuildHasNoKey) {
  // Test and development builds carry no release key; a released build sets one.
  const auto builtin = builtin_updater_config();
  if (has_usable_pubkey(builtin.section))
    GTEST_SKIP() << "this build was given a release key";
  const auto info = check_update(builtin);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().message, "updates are only available in released builds");
}

TEST_F(UpdateCommandsTest, PlainHttpIsRefusedUnlessLoopbackIsAllowed) {
  publish("0.5.0");
  UpdaterConfig strict = config();
  strict.allow_loopback = false;
  const auto info = check_update(strict);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().message,
            "The update endpoint must use HTTPS: " + server_.url("/public/ostrel/latest.json"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCommandsTest, AFailedDownloadNamesTheStatus) {
  struct Case {
    unsigned status;
    const char* reason;  // what the server sends; the message uses the standard phrase
    const char* message;
  };
  constexpr Case kCases[] = {
      {404, "Not Found", "Download request failed with status: 404 Not Found"},
      {500, "Oops", "Download request failed with status: 500 Internal Server Error"},
      {599, "Whatever", "Download request failed with status: 599 <unknown status code>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    publish("0.5.0");
    server_.set("/download/artefact", {c.status, c.reason, "", {}});
    auto host = make_host();
    const auto installed = install_update(config(), host);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message, c.message);
    expect_untouched(host);
  }
}

TEST_F(UpdateCommandsTest, ADownloadUrlThatIsNotHttpsIsRefused) {
  const ordered_json manifest = {{"version", "0.5.0"},
                                 {"url", "http://releases.example.org/ostrel"},
                                 {"signature", release_key_.sign(new_program_)}};
  server_.set("/public/ostrel/latest.json", {200, "OK", manifest.dump(), {}});
  auto host = make_host();
  const auto installed = install_update(config(), host);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error().message,
            "The download URL must use HTTPS: http://releases.example.org/ostrel");
  expect_untouched(host);
}

TEST_F(UpdateCommandsTest, TheDownloadAsksForOctetStream) {
  publish("0.5.0");
  server_.set("/download/artefact", {404, "Not Found", "", {}});
  auto host = make_host();
  ASSERT_FALSE(install_update(config(), host).has_value());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/public/ostrel/latest.json");
  EXPECT_EQ(requests[1].path, "/download/artefact");
  EXPECT_EQ(requests[1].headers.at("accept"), "application/octet-stream");
}

TEST_F(UpdateCommandsTest, ABadSignatureInstallsNothingAndStopsNothing) {
  SigningKey other_key(dir_.path(), "other");
  Bytes tampered = new_program_;
  tampered[tampered.size() / 2] ^= 0x20;
  struct Case {
    const char* name;
    Bytes served;
    const SigningKey* key;
    const Bytes* signed_bytes;
    const char* message;
  };
  const Case kCases[] = {
      {"changed after signing", tampered, &release_key_, &new_program_,
       "The signature verification failed"},
      {"signed by another key", new_program_, &other_key, nullptr,
       "The signature was created with a different key than the one provided"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    publish("0.5.0", c.served, *c.key, c.signed_bytes);
    auto host = make_host();
    const auto installed = install_update(config(), host);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message, c.message);
    expect_untouched(host);
    EXPECT_FALSE(fs::exists(out_file_));
  }
}

TEST_F(UpdateCommandsTest, AGoodUpdateReplacesTheExecutableAndStartsItAgain) {
  struct Case {
    const char* name;
    Bytes artefact;
    bool legacy;
  };
  const Case kCases[] = {
      {"the program itself", new_program_, false},
      {"the program itself, legacy signature", new_program_, true},
      {"inside a ZIP archive",
       make_archive(ArchiveKind::zip, {{"ostrel-0.5.0/README.md", to_bytes("notes")},
                                       {"ostrel-0.5.0/ostrel", new_program_}}),
       false},
      {"an AppImage inside a tar.gz archive",
       make_archive(ArchiveKind::tar_gz, {{"ostrel-0.5.0-x86_64.AppImage", new_program_}}), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    write_bytes(executable_, old_program_);
    fs::permissions(executable_, fs::perms(0750));
    fs::remove(out_file_);
    publish("0.5.0", c.artefact, release_key_, nullptr, "Fixes", c.legacy);

    auto host = make_host();
    const auto installed = install_update(config(), host);
    ASSERT_TRUE(installed.has_value()) << installed.error().message;

    // The commands were stopped once, while the old program was still in place.
    EXPECT_EQ(host.before_exit_calls, 1);
    EXPECT_EQ(host.executable_at_before_exit, old_program_);
    // The new program took the old one's place and permissions, with nothing left beside it.
    EXPECT_EQ(read_bytes(executable_), new_program_);
    EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0750));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "app"), fs::directory_iterator()), 1);
    // And it was started again with the same arguments.
    EXPECT_EQ(relaunched_arguments(host), out_file_.string() + "\n--hidden\ntwo words\n");
  }
}

TEST_F(UpdateCommandsTest, AReadOnlyInstallFailsBeforeStoppingAnything) {
  publish("0.5.0");
  auto host = make_host();
  base::Result<void> installed;
  std::string skipped;
  const fs::path app = dir_ / "app";
  if (::geteuid() != 0) {
    fs::permissions(app, fs::perms(0555));
    installed = install_update(config(), host);
    fs::permissions(app, fs::perms(0755));
  } else {
    // Permissions do not bind root: make the folder read-only in a mount namespace of one thread.
    std::thread([&] {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(app.c_str(), app.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, app.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        skipped = "no private read-only mount here: " + std::string(std::strerror(errno));
        return;
      }
      installed = install_update(config(), host);
    }).join();
  }
  if (!skipped.empty())
    GTEST_SKIP() << skipped;

  ASSERT_FALSE(installed.has_value());
  const std::string& message = installed.error().message;
  EXPECT_EQ(
      message.rfind("Cannot install the update: ostrel cannot write to " + app.string() + " (", 0),
      0u)
      << message;
  EXPECT_NE(message.find("If a package manager installed ostrel, update it there."),
            std::string::npos)
      << message;
  expect_untouched(host);
}

}  // namespace
}  // namespace ostrel::updater

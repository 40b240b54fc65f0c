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

#include <algorithm>
#include <map>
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

// Packed as the new bin/ostrel. When started it writes its arguments, one per line, to the file
// that OSTREL_RELAUNCH_OUT names, which is how a test sees that the new program really ran.
const fs::path kProbe = fs::path(OSTREL_BIN_DIR) / "updater_relaunch_probe";
const fs::path kHelper = fs::path(OSTREL_BIN_DIR) / "ostrel-job";

// Records what the updater asks of the application; relaunch really starts the new program.
class RecordingHost : public UpdateHost {
 public:
  RecordingHost(fs::path executable, std::vector<std::string> arguments)
      : executable_(std::move(executable)), arguments_(std::move(arguments)) {}

  base::Result<fs::path> executable_path() override { return executable_; }
  std::vector<std::string> arguments() override { return arguments_; }
  void before_exit() override {
    ++before_exit_calls;
    // A copy of what is on disk at this moment. If the tree were swapped before the commands are
    // stopped, these bytes would already be the new program's.
    executable_at_before_exit = read_bytes(executable_);
  }
  base::Result<void> relaunch(const fs::path& program,
                              const std::vector<std::string>& arguments) override {
    relaunched_program = program;
    // On failure relaunched_pid keeps its -1, and the error goes back to install_update as a real
    // host's would.
    auto pid = start_detached(program, arguments);
    if (!pid)
      return std::unexpected(pid.error());
    relaunched_pid = *pid;
    return {};
  }

  int before_exit_calls = 0;
  Bytes executable_at_before_exit;
  fs::path relaunched_program;
  // -1 until a start succeeds; relaunched_arguments() relies on it to tell that there is no child
  // to wait for.
  pid_t relaunched_pid = -1;

 private:
  fs::path executable_;
  std::vector<std::string> arguments_;
};

// A copy of `program` that claims another machine or word size in its ELF header.
Bytes foreign(const Bytes& program, std::uint8_t elf_class, std::uint16_t machine) {
  // Byte 4 of an ELF file is the class (1 is 32-bit, 2 is 64-bit), and bytes 18 and 19 hold the
  // machine, low byte first: 183 (AArch64) becomes b7 00. Nothing else changes, so a refusal can
  // only come from these fields. `program` must be at least 20 bytes long, as no length is
  // checked.
  Bytes copy = program;
  copy[4] = elf_class;
  copy[18] = static_cast<std::uint8_t>(machine & 0xff);
  copy[19] = static_cast<std::uint8_t>(machine >> 8);
  return copy;
}

// Each test gets its own scratch folder, installed tree, HTTP server and signing key. A typical
// test publishes a release, takes config() and make_host(), runs a command and then checks the
// tree, the folder around it and what the host recorded.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  UpdateCommandsTest() {
    // The running "application": a bundle of throw-away programs in a folder of its own.
    for (const auto& [path, content] : old_tree()) {
      fs::create_directories((root_ / path).parent_path());
      write_bytes(root_ / path, content);
      // Files written through a stream get no execute bits, so the mode is set by hand.
      fs::permissions(root_ / path, fs::perms(0755));
    }
    // An unusual mode on purpose: an update that created the root with a default such as 0755
    // would show in the permission check of the successful install.
    fs::permissions(root_, fs::perms(0750));
  }

  static std::vector<testing::ArchiveFile> old_tree() {
    // The two programs differ from each other and from the new ones, so a file left unreplaced
    // shows by its content. The last file has no counterpart in new_tree(): it would survive if an
    // update merged the trees instead of swapping them.
    return {{".ostrel-bundle", to_bytes("ostrel 0.4.0 linux-x86_64\n")},
            {"bin/ostrel", read_bytes("/bin/true")},
            {"libexec/ostrel/ostrel-job", read_bytes("/bin/false")},
            {"share/doc/ostrel/only-in-0.4.0", to_bytes("old")}};
  }

  // The tree of the new release, under the archive's top folder.
  static std::vector<testing::ArchiveFile> new_tree(const Bytes& program, const Bytes& helper) {
    return {{"ostrel-0.5.0/.ostrel-bundle", to_bytes("ostrel 0.5.0 linux-x86_64\n")},
            {"ostrel-0.5.0/bin/ostrel", program},
            {"ostrel-0.5.0/libexec/ostrel/ostrel-job", helper},
            {"ostrel-0.5.0/share/doc/ostrel/README", to_bytes("notes")}};
  }

  Bytes new_bundle(ArchiveKind kind = ArchiveKind::tar_xz) const {
    return make_archive(kind, new_tree(new_program_, new_helper_));
  }

  UpdaterConfig config() const {
    // Built anew on each call, so a test can change its copy freely. Loopback has to be allowed
    // because the test server speaks plain HTTP, which is refused otherwise.
    return {{{"endpoints", {server_.url("/public/ostrel/latest.json")}},
             {"pubkey", release_key_.pubkey_setting()}},
            /*allow_loopback=*/true};
  }

  struct Artefact {
    Bytes served;
    std::string signature;
  };

  // The new bundle, signed as the release process signs it.
  Artefact signed_bundle(const std::string& version, const Bytes& bundle, bool legacy = false) {
    // The trusted comment, such as "ostrel 0.5.0 linux-x86_64", ties the signature to one version
    // and platform. The install compares it with the manifest, so `version` here must equal the
    // published one for the install to pass.
    return {bundle, release_key_.sign(bundle, legacy, "ostrel " + version + " linux-x86_64")};
  }

  // Publishes a manifest for `version` whose artefact at /download/artefact is `artefact`.
  void publish(const std::string& version, const Artefact& artefact,
               std::optional<std::string> notes = "Fixes") {
    // Both routes are set again on each call, so a later publish() replaces the earlier release. A
    // test that wants a broken download calls this first and then overrides /download/artefact
    // alone, which keeps the manifest and its signature good.
    ordered_json manifest = {{"version", version}, {"pub_date", "2026-12-01T00:00:00Z"}};
    if (notes)
      manifest["notes"] = *notes;
    manifest["platforms"]["linux-x86_64"] = {{"url", server_.url("/download/artefact")},
                                             {"signature", artefact.signature}};
    server_.set("/public/ostrel/latest.json", {200, "OK", manifest.dump(), {}});
    server_.set("/download/artefact",
                {200, "OK", std::string(artefact.served.begin(), artefact.served.end()), {}});
  }

  void publish(const std::string& version) {
    publish(version, signed_bundle(version, new_bundle()));
  }

  // The files of the tree at `root_`, relative path -> content.
  std::map<std::string, Bytes> tree() const {
    // Holds regular files only: empty folders and permissions do not show in a comparison, so
    // modes have to be checked apart.
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), root_).string()] = read_bytes(entry.path());
    }
    return files;
  }

  // What sits in the folder that holds the bundle.
  std::vector<std::string> beside_the_bundle() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_.parent_path()))
      names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared. Names with
    // a leading dot are listed too, which is what makes forgotten staging folders and partial
    // downloads visible.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Nothing was stopped or written: the commands run on, the old tree is in place, and nothing
  // is left beside it.
  void expect_untouched(const RecordingHost& host) {
    // The expected tree comes from old_tree(), not from a snapshot, so this fits only tests that
    // left the installed files as the constructor wrote them.
    EXPECT_EQ(host.before_exit_calls, 0);
    std::map<std::string, Bytes> old;
    for (const auto& [path, content] : old_tree())
      old[path] = content;
    EXPECT_EQ(tree(), old);
    EXPECT_EQ(beside_the_bundle(), std::vector<std::string>{"ostrel"});
  }

  // Waits for the relaunched program to end and answers the arguments it wrote.
  std::string relaunched_arguments(const RecordingHost& host) {
    EXPECT_GT(host.relaunched_pid, 0);
    // The check above does not end the function, and waitpid() with -1 would wait for any child at
    // all, so a missing pid has to return here.
    if (host.relaunched_pid <= 0)
      return "";
    int status = 0;
    // The output is read only once the program has ended, or the file could be missing or half
    // written. Waiting also reaps the child.
    EXPECT_EQ(::waitpid(host.relaunched_pid, &status, 0), host.relaunched_pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto text = read_bytes(out_file_);
    return std::string(text.begin(), text.end());
  }

  RecordingHost make_host() {
    ::setenv("OSTREL_RELAUNCH_OUT", out_file_.c_str(), 1);
    // The argument with a space shows whether the arguments are passed on one by one: if they were
    // joined and split again, the probe would write three lines instead of two.
    return RecordingHost(executable_, {"--hidden", "two words"});
  }

  // Runs "install_update" and answers its failure's message ("" when it succeeded).
  std::string install_fails(RecordingHost& host, const UpdaterConfig& with) {
    // An empty answer means success, so tests of a good install compare with "" and failing ones
    // with the whole message.
    const auto installed = install_update(with, host);
    return installed ? "" : installed.error().message;
  }
  std::string install_fails(RecordingHost& host) { return install_fails(host, config()); }

  // The order of these members matters: they are initialised from top to bottom, and root_,
  // executable_, out_file_ and release_key_ are built from those above them. Being first, dir_ is
  // also destroyed last, after the server has gone.
  ScratchDir dir_;
  // One level below the scratch folder, so that key files, signed copies and the probe's output,
  // which lie in dir_ itself, do not appear in beside_the_bundle().
  fs::path root_ = dir_.path() / "opt" / "ostrel";
  fs::path executable_ = root_ / "bin" / "ostrel";
  fs::path out_file_ = dir_.path() / "relaunched.txt";
  Bytes new_program_ = read_bytes(kProbe);
  Bytes new_helper_ = read_bytes(kHelper);
  LoopbackServer server_;
  SigningKey release_key_{dir_.path(), "release"};
};

TEST_F(UpdateCommandsTest, CheckAnswersTheNewerVersion) {
  publish("0.5.0");
  const auto info = check_update(config());
  ASSERT_TRUE(info.has_value()) << info.error().message;
  // There are two layers: the outer result says whether the check worked, the inner optional
  // whether there is something newer.
  ASSERT_TRUE(info->has_value());
  EXPECT_EQ(to_json(**info).dump(), R"({"version":"0.5.0","notes":"Fixes"})");
}

TEST_F(UpdateCommandsTest, CheckGivesNullNotesWhenTheManifestHasNone) {
  // Without notes the key is left out of the manifest, yet the answer still carries "notes", as
  // null.
  publish("0.4.1", signed_bundle("0.4.1", new_bundle()), std::nullopt);
  const auto info = check_update(config());
  ASSERT_TRUE(info.has_value()) << info.error().message;
  ASSERT_TRUE(info->has_value());
  EXPECT_EQ(to_json(**info).dump(), R"({"version":"0.4.1","notes":null})");
}

TEST_F(UpdateCommandsTest, AnEqualOrLowerVersionIsNoUpdate) {
  // Measured against a running 0.4.0: the same version, a lower one, a pre-release, which sorts
  // below its release, and build metadata, which does not count in the order.
  for (const char* version : {"0.4.0", "0.3.9", "0.4.0-rc.2", "0.4.0+rebuilt"}) {
    SCOPED_TRACE(version);
    publish(version);
    const auto info = check_update(config());
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_FALSE(info->has_value());

    auto host = make_host();
    const auto installed = install_update(config(), host);
    // The same finding is an empty success for the check but an error for the install, which was
    // asked to do something it cannot do.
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
  // One request per check: the second sees 0.6.0 because no answer is kept, and a check reads the
  // manifest without touching the artefact.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(UpdateCommandsTest, AMissingPlatformGivesTheUpdatersMessage) {
  // Written by hand because publish() always adds a linux-x86_64 entry. The message names both
  // keys that were looked up, and both commands must give the same one.
  const ordered_json manifest = {
      {"version", "0.5.0"},
      {"platforms", {{"windows-x86_64", {{"url", "https://a/x"}, {"signature", "s"}}}}}};
  server_.set("/public/ostrel/latest.json", {200, "OK", manifest.dump(), {}});
  const std::string message =
      "None of the platform keys `linux-x86_64`, `linux-x86_64-bundle` was found in the update "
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
  // Checked after the loop, so it covers the installs as well: they too fail on the key before the
  // manifest is fetched.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCommandsTest, TheBuiltInConfigurationOfThisBuildHasNoKey) {
  // Test and development builds carry no release key; a released build sets one.
  const auto builtin = builtin_updater_config();
  // With a key the check would get past this refusal, so the expectation below holds only for a
  // build without one.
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
  // The scheme is judged before connecting: the server is up and has a valid release, yet sees no
  // request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCommandsTest, AFailedDownloadNamesTheStatus) {
  struct Case {
    unsigned status;
    const char* reason;  // what the server sends; the message uses the standard phrase
    const char* message;
  };
  // The second case sends "Oops" and expects "Internal Server Error", so the phrase must come from
  // the code and not from the server. 599 has no standard phrase and takes the fallback text.
  constexpr Case kCases[] = {
      {404, "Not Found", "Download request failed with status: 404 Not Found"},
      {500, "Oops", "Download request failed with status: 500 Internal Server Error"},
      {599, "Whatever", "Download request failed with status: 599 <unknown status code>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    publish("0.5.0");
    // Only the artefact's route is replaced, so the install gets through the manifest and fails at
    // the download itself.
    server_.set("/download/artefact", {c.status, c.reason, "", {}});
    auto host = make_host();
    const auto installed = install_update(config(), host);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message, c.message);
    expect_untouched(host);
  }
}

TEST_F(UpdateCommandsTest, ADownloadUrlThatIsNotHttpsIsRefused) {
  // This manifest has "url" and "signature" at the top level, without "platforms", and that form
  // is accepted too. The signature is genuine, so the address is all there is to refuse, and it
  // shows that allowing loopback does not admit plain HTTP to other hosts.
  const ordered_json manifest = {{"version", "0.5.0"},
                                 {"url", "http://releases.example.org/ostrel"},
                                 {"signature", signed_bundle("0.5.0", new_bundle()).signature}};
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
  // The 404 ends the install right after the request of interest, so nothing is unpacked or
  // started.
  server_.set("/download/artefact", {404, "Not Found", "", {}});
  auto host = make_host();
  ASSERT_FALSE(install_update(config(), host).has_value());
  const auto requests = server_.requests();
  // Must hold before the entries are indexed: the manifest first, then the artefact.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/public/ostrel/latest.json");
  EXPECT_EQ(requests[1].path, "/download/artefact");
  EXPECT_EQ(requests[1].headers.at("accept"), "application/octet-stream");
}

TEST_F(UpdateCommandsTest, AnInstallThePackageManagerOwnsAsksNothingOfTheNetwork) {
  publish("0.5.0");
  UpdaterConfig packaged = config();
  packaged.installed_by_package_manager = true;
  const std::string message = "ostrel was installed by the package manager; it is updated with it";
  const auto info = check_update(packaged);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().message, message);
  auto host = make_host();
  EXPECT_EQ(install_fails(host, packaged), message);
  expect_untouched(host);
  // Covers both commands; the release published above would be a valid update, but neither one
  // looks for it.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCommandsTest, OnlyABundleUpdatesItself) {
  // A build folder, or a tree from `cmake --install`: the program without the bundle's marker.
  publish("0.5.0");
  // The marker alone makes the tree count as a bundle. With it gone the tree no longer equals
  // old_tree(), so expect_untouched() cannot be used below.
  fs::remove(root_ / ".ostrel-bundle");
  auto host = make_host();
  EXPECT_EQ(install_fails(host),
            "This copy of ostrel cannot update itself: only the bundle from the release page "
            "does. Update it the way it was installed.");
  EXPECT_EQ(host.before_exit_calls, 0);
  // The single request is for the manifest: the marker is looked for after that but before the
  // download.
  ASSERT_EQ(server_.requests().size(), 1u) << "the artefact is not downloaded";
}

TEST_F(UpdateCommandsTest, ABadSignatureInstallsNothingAndStopsNothing) {
  SigningKey other_key(dir_.path(), "other");
  const Bytes bundle = new_bundle();
  Bytes tampered = bundle;
  // Flips one bit in the middle and keeps the size, so only the signature can give the change
  // away.
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string good = signed_bundle("0.5.0", bundle).signature;
  struct Case {
    const char* name;
    Artefact artefact;
    const char* message;
  };
  // In the first two cases the signature itself fails. In the other three it is genuine, made with
  // the right key over the right bytes, and only the trusted comment is wrong. Without that
  // comparison an old release could be passed off as 0.5.0.
  const Case kCases[] = {
      {"changed after signing", {tampered, good}, "The signature verification failed"},
      {"signed by another key",
       {bundle, other_key.sign(bundle, false, "ostrel 0.5.0 linux-x86_64")},
       "The signature was created with a different key than the one provided"},
      // A genuine older release offered under a newer manifest version.
      {"signed for an older version", signed_bundle("0.4.1", bundle),
       "The release is not signed for version 0.5.0"},
      {"signed without the release comment",
       {bundle, release_key_.sign(bundle)},
       "The release is not signed for version 0.5.0"},
      {"signed for another platform",
       {bundle, release_key_.sign(bundle, false, "ostrel 0.5.0 linux-aarch64")},
       "The release is not signed for linux-x86_64"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    publish("0.5.0", c.artefact);
    auto host = make_host();
    EXPECT_EQ(install_fails(host), c.message);
    expect_untouched(host);
    // The probe would have created this file, so its absence shows that no new program was
    // started.
    EXPECT_FALSE(fs::exists(out_file_));
  }
}

TEST_F(UpdateCommandsTest, ADownloadAboveTheCapIsRefused) {
  UpdaterConfig capped = config();
  capped.max_download_bytes = 64 * 1024;
  Bytes big = new_bundle(ArchiveKind::tar);  // uncompressed: far above 64 KiB
  // Guards the test itself: the archive must exceed 4 * 65536 = 262144 bytes, so that it is
  // plainly over the cap and not just near it.
  ASSERT_GT(big.size(), 4 * capped.max_download_bytes);
  const std::string message = "The download from " + server_.url("/download/artefact") +
                              " is larger than 64 KiB, the most ostrel accepts";
  // With the header the size is known before the body arrives; without it, the excess shows only
  // while the bytes come in. Both ways must end in the same message.
  for (const bool send_length : {true, false}) {
    SCOPED_TRACE(send_length ? "with Content-Length" : "without Content-Length");
    publish("0.5.0", signed_bundle("0.5.0", big));
    server_.set("/download/artefact",
                {200, "OK", std::string(big.begin(), big.end()), {}, send_length});
    auto host = make_host();
    EXPECT_EQ(install_fails(host, capped), message);
    expect_untouched(host);
  }
}

TEST_F(UpdateCommandsTest, AProgramForAnotherMachineIsRefused) {
  struct Case {
    const char* name;
    Bytes program;
    Bytes helper;
    const char* message;
  };
  // Each case alters one of the two programs, so checking only the app or only the helper would
  // let one case through. In the second the machine stays x86-64 (62) and just the class says
  // 32-bit, so the machine field alone is not enough either.
  const Case kCases[] = {
      {"the helper is for AArch64", new_program_, foreign(new_helper_, 2, 183),
       "The update is built for another machine: libexec/ostrel/ostrel-job is a 64-bit AArch64 "
       "program, and this one is 64-bit x86-64"},
      {"the app is 32-bit", foreign(new_program_, 1, 62), new_helper_,
       "The update is built for another machine: bin/ostrel is a 32-bit x86-64 program, and this "
       "one is 64-bit x86-64"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Signed like any good release, so the refusal comes from looking into the unpacked programs
    // and not from the signature.
    publish("0.5.0", signed_bundle("0.5.0", make_archive(ArchiveKind::tar_xz,
                                                         new_tree(c.program, c.helper))));
    auto host = make_host();
    EXPECT_EQ(install_fails(host), c.message);
    expect_untouched(host);
  }
}

TEST_F(UpdateCommandsTest, AnArchiveThatIsNoBundleIsRefused) {
  // `without` and `with` each start from a complete, valid tree and change one thing, so a case
  // fails for the reason it names. The path must match an entry exactly, or nothing is removed.
  auto without = [&](const std::string& path) {
    auto files = new_tree(new_program_, new_helper_);
    std::erase_if(files, [&](const auto& file) { return file.path == path; });
    return files;
  };
  auto with = [&](testing::ArchiveFile extra) {
    auto files = new_tree(new_program_, new_helper_);
    files.push_back(std::move(extra));
    return files;
  };
  struct Case {
    const char* name;
    std::vector<testing::ArchiveFile> files;
    std::string message;
  };
  const std::string kNot = "The update is not an ostrel bundle: ";
  const Case kCases[] = {
      {"no marker", without("ostrel-0.5.0/.ostrel-bundle"), kNot + "it has no .ostrel-bundle"},
      {"no helper", without("ostrel-0.5.0/libexec/ostrel/ostrel-job"),
       kNot + "it has no program libexec/ostrel/ostrel-job"},
      {"two top folders", with({"elsewhere/x", to_bytes("x")}),
       kNot + "it has more than one top folder"},
      {"a path out of the tree", with({"../escaped", to_bytes("x")}), kNot + "it holds ../escaped"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    publish("0.5.0", signed_bundle("0.5.0", make_archive(ArchiveKind::tar_gz, c.files)));
    auto host = make_host();
    EXPECT_EQ(install_fails(host), c.message);
    expect_untouched(host);
    // expect_untouched() covers the folder that holds the bundle; this looks one level higher, in
    // the scratch folder itself.
    EXPECT_FALSE(fs::exists(dir_.path() / "escaped"));
  }
  // A plain program is no longer an artefact: the bundle carries the helper along.
  publish("0.5.0", signed_bundle("0.5.0", new_program_));
  auto host = make_host();
  // rfind() with position 0 can match only at the start, so this compares the beginning of the
  // message and leaves the detail after it open.
  EXPECT_EQ(install_fails(host).rfind(kNot + "it is not a tar archive", 0), 0u);
  expect_untouched(host);
}

TEST_F(UpdateCommandsTest, AGoodUpdateReplacesTheWholeTreeAndStartsItAgain) {
  struct Case {
    const char* name;
    ArchiveKind kind;
    bool legacy;
  };
  const Case kCases[] = {
      {"tar.xz", ArchiveKind::tar_xz, false},
      {"tar.xz, legacy signature", ArchiveKind::tar_xz, true},
      {"tar.gz", ArchiveKind::tar_gz, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Back to the old tree, with what an interrupted earlier update left beside it.
    fs::remove_all(root_);
    for (const auto& [path, content] : old_tree()) {
      fs::create_directories((root_ / path).parent_path());
      // The modes are not set this time, so the old files have no execute bits, and the 0755
      // checked below must come with the new tree.
      write_bytes(root_ / path, content);
    }
    fs::permissions(root_, fs::perms(0750));
    // An abandoned staging folder and a partial download, named as the updater names them. The
    // check of what lies beside the bundle fails if the install leaves either one there.
    fs::create_directories(root_.parent_path() / ".ostrel.update-AbC123" / "bin");
    write_bytes(root_.parent_path() / ".ostrel.download-XyZ789", to_bytes("partial"));
    // Otherwise the arguments written in the previous round could pass for this round's.
    fs::remove(out_file_);
    publish("0.5.0", signed_bundle("0.5.0", new_bundle(c.kind), c.legacy));

    auto host = make_host();
    ASSERT_EQ(install_fails(host), "");

    // The commands were stopped once, while the old program was still in place.
    EXPECT_EQ(host.before_exit_calls, 1);
    EXPECT_EQ(host.executable_at_before_exit, read_bytes("/bin/true"));
    // The whole new tree took the old one's place and permissions; nothing is left beside it.
    const std::map<std::string, Bytes> expected = {
        {".ostrel-bundle", to_bytes("ostrel 0.5.0 linux-x86_64\n")},
        {"bin/ostrel", new_program_},
        {"libexec/ostrel/ostrel-job", new_helper_},
        {"share/doc/ostrel/README", to_bytes("notes")}};
    // Comparing whole maps catches missing and surplus files alike: share/doc/ostrel/only-in-0.4.0
    // must be gone.
    EXPECT_EQ(tree(), expected);
    EXPECT_EQ(fs::status(root_).permissions(), fs::perms(0750));
    EXPECT_EQ(fs::status(executable_).permissions(), fs::perms(0755));
    EXPECT_EQ(beside_the_bundle(), std::vector<std::string>{"ostrel"});
    // And the new program was started with the same arguments.
    EXPECT_EQ(host.relaunched_program, executable_);
    EXPECT_EQ(relaunched_arguments(host), "--hidden\ntwo words\n");
  }
}

TEST_F(UpdateCommandsTest, AFolderThatCannotBeWrittenFailsBeforeStoppingAnything) {
  publish("0.5.0");
  auto host = make_host();
  std::string message;
  std::string skipped;
  const fs::path opt = root_.parent_path();
  if (::geteuid() != 0) {
    fs::permissions(opt, fs::perms(0555));
    message = install_fails(host);
    // Given back before the checks and the cleanup: ScratchDir restores permissions on its top
    // folder only and could not remove entries from a read-only `opt`.
    fs::permissions(opt, fs::perms(0755));
  } else {
    // Permissions do not bind root: make the folder read-only in a mount namespace of one thread.
    std::thread([&] {
      // The new mount namespace belongs to this thread and goes away with it, so the rest of the
      // process keeps a writable view. Making "/" private stops the mounts from spreading to the
      // system. Binding `opt` onto itself turns it into a mount point, which the last call can
      // then make read-only without touching the file system around it.
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(opt.c_str(), opt.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, opt.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        // GTEST_SKIP() here would only return from the lambda, so the reason is carried out and
        // used after the join. errno belongs to the thread and has to be read here.
        skipped = "no private read-only mount here: " + std::string(std::strerror(errno));
        return;
      }
      // Has to run on this thread, the one that sees the folder as read-only.
      message = install_fails(host);
    }).join();
  }
  if (!skipped.empty())
    GTEST_SKIP() << skipped;

  // The text in the parentheses is left open because the system's reason differs between the two
  // ways: denied permission for a normal user, a read-only file system for root.
  EXPECT_EQ(
      message.rfind("Cannot install the update: ostrel cannot write to " + opt.string() + " (", 0),
      0u)
      << message;
  expect_untouched(host);
}

}  // namespace
}  // namespace ostrel::updater

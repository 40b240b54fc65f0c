// A bundle update killed with SIGKILL at any moment leaves the whole old tree or the whole new
// one, never a mix, and the next update cleans up after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <thread>

#include "archive_builder.h"
#include "test_support.h"

extern char** environ;

namespace ostrel::updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveFile;
using testing::ArchiveKind;
using testing::Bytes;
using testing::read_bytes;
using testing::ScratchDir;
using testing::to_bytes;
using testing::write_bytes;

const std::string kProbe = std::string(OSTREL_BIN_DIR) + "/updater_swap_probe";

// A release's tree: every file says which version it belongs to; some are large, so that
// unpacking takes a while.
std::map<std::string, Bytes> release_tree(const std::string& version) {
  std::map<std::string, Bytes> files = {
      {".ostrel-bundle", to_bytes("ostrel " + version + " linux-x86_64\n")},
      {"bin/ostrel", read_bytes("/bin/true")},
      {"libexec/ostrel/ostrel-job", read_bytes("/bin/false")},
  };
  for (int i = 0; i < 6; ++i) {
    Bytes data(128 << 10, static_cast<std::uint8_t>('a' + i));
    const auto tag = to_bytes(version);
    data.insert(data.begin(), tag.begin(), tag.end());
    files["share/ostrel/data-" + std::to_string(i)] = data;
  }
  // Old and new must differ in the programs too: the helper of one with the app of the other is
  // exactly the mix that must never happen.
  files["bin/ostrel"].push_back(static_cast<std::uint8_t>(version.back()));
  files["libexec/ostrel/ostrel-job"].push_back(static_cast<std::uint8_t>(version.back()));
  return files;
}

void write_tree(const fs::path& root, const std::map<std::string, Bytes>& files) {
  fs::remove_all(root);
  for (const auto& [path, content] : files) {
    fs::create_directories((root / path).parent_path());
    write_bytes(root / path, content);
  }
}

std::map<std::string, Bytes> read_tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(root))
    return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = read_bytes(entry.path());
  }
  return files;
}

pid_t start_probe(const fs::path& archive, const fs::path& root) {
  std::string a = archive.string();
  std::string r = root.string();
  char* argv[] = {const_cast<char*>(kProbe.c_str()), a.data(), r.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, kProbe.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(BundleSwapTest, AKillAtAnyMomentLeavesTheOldTreeOrTheNewOneWhole) {
  ScratchDir dir;
  const fs::path root = fs::canonical(dir.path()) / "opt" / "ostrel";
  const auto old_tree = release_tree("0.4.0");
  const auto new_tree = release_tree("0.5.0");
  std::vector<ArchiveFile> entries;
  for (const auto& [path, content] : new_tree)
    entries.push_back({"ostrel-0.5.0/" + path, content});
  const fs::path archive = dir / "ostrel-0.5.0-linux-x86_64.tar";
  write_bytes(archive, testing::make_archive(ArchiveKind::tar, entries));

  // How long a whole update takes here, so that the kills spread over all of it.
  write_tree(root, old_tree);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(wait_for(start_probe(archive, root)), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(read_tree(root), new_tree);

  constexpr int kKills = 10;
  int old_seen = 0;
  int new_seen = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    write_tree(root, old_tree);
    const pid_t pid = start_probe(archive, root);
    std::this_thread::sleep_for(whole * i / kKills);
    ::kill(pid, SIGKILL);
    wait_for(pid);
    const auto found = read_tree(root);
    const bool is_old = found == old_tree;
    const bool is_new = found == new_tree;
    EXPECT_TRUE(is_old || is_new) << "a mix of " << found.size() << " files";
    old_seen += is_old ? 1 : 0;
    new_seen += is_new ? 1 : 0;

    // The next update finishes the job and leaves nothing beside the tree.
    ASSERT_EQ(wait_for(start_probe(archive, root)), 0);
    EXPECT_EQ(read_tree(root), new_tree);
    EXPECT_EQ(std::distance(fs::directory_iterator(root.parent_path()), fs::directory_iterator()),
              1);
  }
  EXPECT_GT(old_seen, 0) << "no kill came before the swap";
}

}  // namespace
}  // namespace ostrel::updater

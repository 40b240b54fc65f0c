// The self-updating bundle: an install tree unpacked from ostrel-{version}-linux-x86_64.tar.xz
// into a folder the user can write, such as ~/.local/opt/ostrel.
//
//   <root>/.ostrel-bundle                  marks the tree as one that updates itself
//   <root>/bin/ostrel                      the app
//   <root>/libexec/ostrel/ostrel-job       its job helper
//   <root>/share/…                         launcher, icons, metainfo, manual page
//
// An update replaces the whole tree at once, so the app and its helper always come from the same
// release: the new tree is unpacked beside the old one under a hidden name and flushed to disk
// (StagedBundle::unpack), and commit() swaps the two folders in one rename (renameat2 with
// RENAME_EXCHANGE) before it removes the old one. A crash or kill -9 at any moment leaves the
// whole old tree or the whole new one at <root>, plus at most a hidden leftover beside it that the
// next update removes.
#pragma once

#include <filesystem>

#include "base/result.h"
#include "updater/elf_kind.h"

namespace ostrel::updater {

inline constexpr const char* kBundleMarker = ".ostrel-bundle";

// The bundle `program` belongs to: the folder above its bin/, when that folder holds the marker.
// Fails with a message for the user otherwise (a build folder, a tree from `cmake --install`).
base::Result<std::filesystem::path> bundle_root_of(const std::filesystem::path& program);

// Where a download for the bundle at `root` is kept while it arrives: a new hidden file beside
// the tree, "<parent>/.<name>.download-XXXXXX", removed when the object goes.
class DownloadFile {
 public:
  static base::Result<DownloadFile> beside(const std::filesystem::path& root);

  DownloadFile(DownloadFile&& other) noexcept;
  DownloadFile& operator=(DownloadFile&&) = delete;
  DownloadFile(const DownloadFile&) = delete;
  ~DownloadFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  DownloadFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes what an interrupted update left beside the tree at `root`.
void remove_update_leftovers(const std::filesystem::path& root);

class StagedBundle {
 public:
  // Unpacks the tar archive at `archive` (compressed or not; every entry under one top folder,
  // which is dropped) beside `root`, checks that it is a bundle whose every ELF program is of the
  // kind `running`, and flushes it to disk.
  static base::Result<StagedBundle> unpack(const std::filesystem::path& archive,
                                           const std::filesystem::path& root,
                                           const ElfKind& running);

  StagedBundle(StagedBundle&& other) noexcept;
  StagedBundle& operator=(StagedBundle&&) = delete;
  StagedBundle(const StagedBundle&) = delete;
  ~StagedBundle();  // removes the staged tree unless committed

  // Swaps the staged tree in at `root`, flushes the rename, and removes the old tree.
  base::Result<void> commit();

  const std::filesystem::path& staged_path() const { return staged_; }

 private:
  StagedBundle(std::filesystem::path staged, std::filesystem::path root)
      : staged_(std::move(staged)), root_(std::move(root)) {}

  std::filesystem::path staged_;
  std::filesystem::path root_;
  bool committed_ = false;
};

}  // namespace ostrel::updater

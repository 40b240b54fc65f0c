/*
 * Installs an update by building a complete new tree in a hidden folder beside the installed one
 * and exchanging the two by rename. bundle_root_of yields the root that the other functions work
 * from. StagedBundle::unpack runs extract, check_programs and flush_tree in that order, and only a
 * tree that passed them all is returned for commit() to swap in. DownloadFile and StagedBundle own
 * what they create on disk: their destructors remove it, a staged tree only while uncommitted, and
 * a move hands that duty on.
 */
#include "updater/bundle.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/durable_rename.h"
#include "base/system_error.h"

namespace ostrel::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "bin/ostrel";
constexpr const char* kHelper = "libexec/ostrel/ostrel-job";

base::Error failure(std::string what) {
  return base::Error{base::ErrorCode::io, "Cannot install the update: " + std::move(what) + " (" +
                                              base::last_system_error_text() + ")"};
}

base::Error bad_archive(std::string why) {
  return base::Error{base::ErrorCode::invalid_argument,
                     "The update is not an ostrel bundle: " + std::move(why)};
}

// For /opt/ostrel and "update" this gives /opt/.ostrel.update-. The name lies in the root's own
// parent because commit() renames, and a rename cannot cross file systems.
std::string hidden_sibling(const fs::path& root, const char* kind) {
  return (root.parent_path() / ("." + root.filename().string() + "." + kind + "-")).string();
}

base::Error unpack_failure(const std::string& path, archive* a) {
  return base::Error{base::ErrorCode::io, "Cannot install the update: unpacking " + path +
                                              " failed: " + archive_error_string(a)};
}

struct ArchiveReader {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The entry's path below the archive's one top folder, or empty when it is that folder.
// Fails for a path outside it.
base::Result<std::string> inner_path(std::string_view path, std::string& top) {
  // "./ostrel-1/bin/ostrel" loses its "./", sets an empty top to "ostrel-1" and returns
  // "bin/ostrel"; "ostrel-1/" returns an empty string. An absolute path has an empty first part
  // and is refused below.
  while (path.starts_with("./"))
    path.remove_prefix(2);
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  if (first.empty() || first == "." || first == "..")
    return std::unexpected(bad_archive("it holds " + std::string(path)));
  if (top.empty())
    top = first;
  if (first != top)
    return std::unexpected(bad_archive("it has more than one top folder"));
  std::string inner(slash == std::string_view::npos ? "" : path.substr(slash + 1));
  // Trailing slashes go first, so "ostrel-1//" counts as the top folder and not as an absolute
  // path.
  while (!inner.empty() && inner.back() == '/')
    inner.pop_back();
  // An inner path such as "/etc", from "ostrel-1//etc", would replace the staged folder when the
  // caller joins the two, because joining an absolute path discards the left side.
  if (inner.starts_with('/'))
    return std::unexpected(bad_archive("it holds " + std::string(path)));
  return inner;
}

// Copies the entries one by one from the reader to the disk writer, rewriting their paths on the
// way. An error leaves the entries unpacked so far for unpack's StagedBundle to remove. The writer
// is freed on return, which is when libarchive applies the folder times and modes it puts off, so
// they are set before flush_tree runs.
base::Result<void> extract(const fs::path& archive_path, const fs::path& into) {
  std::unique_ptr<archive, ArchiveReader> reader(archive_read_new());
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return std::unexpected(
        bad_archive(std::string("it is not a tar archive: ") + archive_error_string(reader.get())));
  }
  std::unique_ptr<archive, ArchiveWriter> writer(archive_write_disk_new());
  // Nothing may land outside the staged folder, whatever the names or links in the archive.
  // (The paths given to the writer are absolute, inside the staged folder: inner_path keeps them
  // there, and the folder's own path has no links, being canonical.)
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);

  std::string top;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      return {};
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return std::unexpected(
          bad_archive(std::string("it cannot be read: ") + archive_error_string(reader.get())));
    }
    const char* name = archive_entry_pathname(entry);
    // inner_path checks only the first part of the name; a ".." deeper in is refused by the writer
    // through ARCHIVE_EXTRACT_SECURE_NODOTDOT.
    auto inner = inner_path(name == nullptr ? "" : name, top);
    if (!inner)
      return std::unexpected(inner.error());
    if (inner->empty())
      continue;  // the top folder itself: the staged folder stands in for it
    archive_entry_set_pathname(entry, (into / *inner).c_str());
    // A hard link names its target by its path in the archive, so the target needs the same
    // rewriting, or it would be looked up from the working directory. Symbolic link targets stay
    // as they are.
    if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
      auto target = inner_path(link, top);
      if (!target)
        return std::unexpected(target.error());
      archive_entry_set_hardlink(entry, (into / *target).c_str());
    }
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return std::unexpected(unpack_failure(*inner, writer.get()));
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (read == ARCHIVE_EOF)
        break;
      if (read != ARCHIVE_OK)
        return std::unexpected(unpack_failure(*inner, reader.get()));
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
        return std::unexpected(unpack_failure(*inner, writer.get()));
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return std::unexpected(unpack_failure(*inner, writer.get()));
  }
}

// Every ELF file below `dir` must be of the running kind; a script or a data file may be anything.
base::Result<void> check_programs(const fs::path& dir, const ElfKind& running) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (!it->is_regular_file(error) || it->is_symlink(error))
      continue;
    // No value means not ELF or not readable, and such a file passes this loop. When the running
    // kind is 64-bit x86-64, one 64-bit AArch64 file fails the whole update.
    const auto kind = elf_kind_of_file(it->path());
    if (kind && *kind != running) {
      return base::fail(
          base::ErrorCode::invalid_argument,
          "The update is built for another machine: " + fs::relative(it->path(), dir).string() +
              " is a " + describe(*kind) + " program, and this one is " + describe(running));
    }
  }
  if (error)
    return std::unexpected(failure("reading the unpacked update failed"));
  // The walk judges only the files it meets, so a missing program would pass it; these two must
  // exist and be ELF.
  for (const char* program : {kProgram, kHelper}) {
    if (!elf_kind_of_file(dir / program))
      return std::unexpected(bad_archive(std::string("it has no program ") + program));
  }
  // Without the marker, bundle_root_of would refuse the new tree at the next update.
  if (!fs::is_regular_file(dir / kBundleMarker, error))
    return std::unexpected(bad_archive(std::string("it has no ") + kBundleMarker));
  return {};
}

// fsync of every file and folder of the tree: only what the update wrote, where a syncfs would
// wait for everything else on the file system too.
bool flush(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0)
    return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

bool flush_tree(const fs::path& root) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    // Opening a link would follow it and flush its target, which may lie outside the tree.
    if (it->is_symlink(error))
      continue;
    if (it->is_directory(error) ? !flush(it->path(), O_DIRECTORY)
                                : it->is_regular_file(error) && !flush(it->path(), 0))
      return false;
  }
  // The iterator does not yield the root itself, so the root is flushed here.
  return !error && flush(root, O_DIRECTORY);
}

}  // namespace

base::Result<fs::path> bundle_root_of(const fs::path& program) {
  std::error_code error;
  // Links are resolved first, so a link to /opt/ostrel/bin/ostrel from elsewhere still gives the
  // root /opt/ostrel. extract relies on the staged path, which is derived from this root, having
  // no links.
  const fs::path real = fs::canonical(program, error);
  if (error) {
    return base::fail(base::ErrorCode::not_found, "Cannot install the update: " + program.string() +
                                                      " cannot be found (" +
                                                      base::system_error_text(error.value()) + ")");
  }
  const fs::path root = real.parent_path().parent_path();
  if (real.parent_path().filename() != "bin" || !fs::is_regular_file(root / kBundleMarker, error)) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "This copy of ostrel cannot update itself: only the bundle from the release "
                      "page does. Update it the way it was installed.");
  }
  return root;
}

base::Result<DownloadFile> DownloadFile::beside(const fs::path& root) {
  std::string path = hidden_sibling(root, "download") + "XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(failure("ostrel cannot write to " + root.parent_path().string()));
  return DownloadFile(path, fd);
}

// The -1 marks the moved-from object as owning nothing; otherwise its destructor would close the
// descriptor and delete the file its new owner uses.
DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

DownloadFile::~DownloadFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

// Goes by the name prefix alone, so it also removes the file or tree of an update still under way
// for this root. Call it before DownloadFile::beside or StagedBundle::unpack, not between them and
// commit().
void remove_update_leftovers(const fs::path& root) {
  std::error_code error;
  for (const char* kind : {"update", "download"}) {
    const std::string prefix = fs::path(hidden_sibling(root, kind)).filename().string();
    for (auto it = fs::directory_iterator(root.parent_path(), error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
      if (it->path().filename().string().starts_with(prefix)) {
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
      }
    }
  }
}

base::Result<StagedBundle> StagedBundle::unpack(const fs::path& archive_path, const fs::path& root,
                                                const ElfKind& running) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(failure(root.string() + " is not a folder"));
  std::string staged = hidden_sibling(root, "update") + "XXXXXX";
  if (::mkdtemp(staged.data()) == nullptr)
    return std::unexpected(failure("ostrel cannot write to " + root.parent_path().string()));
  // From here on the new folder has an owner, so each failing return below removes it.
  StagedBundle result(staged, root);
  if (auto extracted = extract(archive_path, staged); !extracted)
    return std::unexpected(extracted.error());
  if (auto checked = check_programs(staged, running); !checked)
    return std::unexpected(checked.error());
  // The new tree takes the old one's place, with its permissions; everything reaches the disk
  // before the swap can make it the only copy.
  if (::chmod(staged.c_str(), info.st_mode & 07777) != 0)
    return std::unexpected(failure("setting the permissions of " + staged + " failed"));
  // Runs after the chmod so that the root folder's final mode is flushed as well; mkdtemp created
  // the folder with mode 0700.
  if (!flush_tree(staged))
    return std::unexpected(failure("flushing " + staged + " failed"));
  return result;
}

StagedBundle::StagedBundle(StagedBundle&& other) noexcept
    : staged_(std::move(other.staged_)),
      root_(std::move(other.root_)),
      committed_(other.committed_) {
  other.committed_ = true;  // the moved-from object owns nothing to remove
}

StagedBundle::~StagedBundle() {
  if (!committed_) {
    std::error_code ignored;
    fs::remove_all(staged_, ignored);
  }
}

// Call it once per object: after success staged_ no longer names the new tree. If the swap fails,
// both trees stay as they were and the destructor removes the staged one.
base::Result<void> StagedBundle::commit() {
  if (::renameat2(AT_FDCWD, staged_.c_str(), AT_FDCWD, root_.c_str(), RENAME_EXCHANGE) != 0) {
    return std::unexpected(failure("swapping " + staged_.string() + " with " + root_.string() +
                                   " in one step failed"));
  }
  committed_ = true;
  // The swap must reach the disk too, or a crash could bring the old tree back half removed.
  base::sync_folder(root_.parent_path());
  // The staged name now holds the old tree; the running program keeps its open files.
  std::error_code ignored;
  // An error is ignored because the new tree is already in place; what remains has the prefix that
  // remove_update_leftovers looks for.
  fs::remove_all(staged_, ignored);
  return {};
}

}  // namespace ostrel::updater

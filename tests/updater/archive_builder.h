// Builds ZIP and tar archives in memory with libarchive, for artefacts in the tests.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::updater::testing {

enum class ArchiveKind { zip, tar_gz, tar_xz, tar };

struct ArchiveFile {
  std::string path;
  std::vector<std::uint8_t> content;
};

inline std::vector<std::uint8_t> make_archive(ArchiveKind kind,
                                              const std::vector<ArchiveFile>& files) {
  archive* writer = archive_write_new();
  // The format and the compression filter have to be set before the writer is opened; plain tar
  // adds no filter, so its bytes go out uncompressed.
  switch (kind) {
    case ArchiveKind::zip:
      archive_write_set_format_zip(writer);
      break;
    case ArchiveKind::tar_gz:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_gzip(writer);
      break;
    case ArchiveKind::tar_xz:
      archive_write_set_format_pax_restricted(writer);
      archive_write_add_filter_xz(writer);
      break;
    case ArchiveKind::tar:
      archive_write_set_format_pax_restricted(writer);
      break;
  }
  // libarchive fills this block and cannot grow it, so 64 MiB is the ceiling for a whole archive,
  // headers included.
  std::vector<std::uint8_t> out(64 * 1024 * 1024);
  std::size_t used = 0;
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const auto& file : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.path.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    // The size must be set before the header is written, because a tar header precedes its content
    // and records the length.
    archive_entry_set_size(entry, static_cast<la_int64_t>(file.content.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, file.content.data(), file.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  // Closing flushes the compressor and the end-of-archive records, which still raise `used`, so
  // the cut to the real length comes after it.
  out.resize(used);
  return out;
}

}  // namespace ostrel::updater::testing

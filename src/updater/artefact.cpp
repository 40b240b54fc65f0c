/*
 * Returns the bytes of one ELF program, taken from the input itself or from an archive read in
 * memory with libarchive. extract_program copies the input whole when is_elf accepts it; otherwise
 * it walks the archive's entries once, loads each regular file through read_entry and drops those
 * that are not ELF. The choice is made after the walk, since a later entry can still carry the
 * wanted name. Failures come back as base::Result errors.
 */
#include "updater/artefact.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace ostrel::updater {

namespace {

bool is_elf(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kMagic[] = {0x7f, 'E', 'L', 'F'};
  // The size is tested first, so an input shorter than four bytes is not read past its end.
  return bytes.size() >= sizeof kMagic &&
         std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin());
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

base::Result<std::vector<std::uint8_t>> read_entry(archive* a, std::string_view name) {
  std::vector<std::uint8_t> content;
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    // libarchive returns the number of bytes read, 0 at the end of the entry and a negative code
    // on failure.
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n < 0) {
      return base::fail(base::ErrorCode::invalid_argument,
                        "The update archive's file " + std::string(name) +
                            " cannot be read: " + archive_error_string(a));
    }
    if (n == 0)
      return content;
    content.insert(content.end(), buffer, buffer + n);
  }
}

}  // namespace

base::Result<std::vector<std::uint8_t>> extract_program(std::span<const std::uint8_t> artefact,
                                                        std::string_view executable_name) {
  if (is_elf(artefact))
    return std::vector<std::uint8_t>(artefact.begin(), artefact.end());

  std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_zip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_memory(reader.get(), artefact.data(), artefact.size()) != ARCHIVE_OK) {
    return base::fail(base::ErrorCode::invalid_argument,
                      "The update is neither a program nor a ZIP or tar archive holding one");
  }

  // The program named like ours wins; otherwise it must be the only one.
  std::optional<std::vector<std::uint8_t>> named;
  std::optional<std::vector<std::uint8_t>> other;
  int others = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF)
      break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return base::fail(
          base::ErrorCode::invalid_argument,
          std::string("The update archive cannot be read: ") + archive_error_string(reader.get()));
    }
    if (archive_entry_filetype(entry) != AE_IFREG)
      continue;
    const char* path = archive_entry_pathname(entry);
    // The name may point into the entry's own storage, so it is used before the next header is
    // read.
    const std::string_view name = path == nullptr ? std::string_view() : base_name(path);
    auto content = read_entry(reader.get(), name);
    if (!content)
      return std::unexpected(content.error());
    if (!is_elf(*content))
      continue;
    // A second program with the wanted name falls to the else branch, where it is counted but
    // cannot displace the first. With two other programs, bin/a and bin/b, others ends at 2 and
    // the call fails unless named is set.
    if (name == executable_name && !named) {
      named = std::move(*content);
    } else if (others++ == 0) {
      other = std::move(*content);
    }
  }
  if (named)
    return std::move(*named);
  if (others == 1)
    return std::move(*other);
  if (others == 0)
    return base::fail(base::ErrorCode::not_found, "The update archive holds no program");
  return base::fail(base::ErrorCode::invalid_argument,
                    "The update archive holds several programs and none is named " +
                        std::string(executable_name));
}

}  // namespace ostrel::updater

/*
 * Reads the first 20 bytes of a file and turns them into an ElfKind that can be compared and put
 * into words. running_elf_kind goes through elf_kind_of_file, which reads the bytes and hands them
 * to elf_kind_of for checking and decoding. An unreadable file and a non-ELF one both give no
 * value, so a caller cannot tell them apart.
 */
#include "updater/elf_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace ostrel::updater {

namespace {

// e_ident[EI_CLASS], e_ident[EI_DATA] and e_machine (at byte 18, after e_ident and e_type).
constexpr std::size_t kClassAt = 4;
constexpr std::size_t kByteOrderAt = 5;
constexpr std::size_t kMachineAt = 18;
constexpr std::size_t kHeaderBytes = kMachineAt + 2;

}  // namespace

std::optional<ElfKind> elf_kind_of(std::span<const std::uint8_t> header) {
  if (header.size() < kHeaderBytes || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' ||
      header[3] != 'F') {
    return std::nullopt;
  }
  ElfKind kind;
  kind.elf_class = header[kClassAt];
  kind.byte_order = header[kByteOrderAt];
  // The two bytes of e_machine follow the file's byte order: 3e 00 in a little-endian file and 00
  // 3e in a big-endian one both give 62.
  const auto low = header[kByteOrderAt] == 2 ? header[kMachineAt + 1] : header[kMachineAt];
  const auto high = header[kByteOrderAt] == 2 ? header[kMachineAt] : header[kMachineAt + 1];
  kind.machine = static_cast<std::uint16_t>(low | (high << 8));
  return kind;
}

std::optional<ElfKind> elf_kind_of_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::array<std::uint8_t, kHeaderBytes> header{};
  const ssize_t n = ::pread(fd, header.data(), header.size(), 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(header.size()))
    return std::nullopt;
  return elf_kind_of(header);
}

std::optional<ElfKind> running_elf_kind() {
  return elf_kind_of_file("/proc/self/exe");
}

std::string describe(const ElfKind& kind) {
  std::string machine;
  switch (kind.machine) {
    case 3:
      machine = "x86";
      break;
    case 40:
      machine = "ARM";
      break;
    case 62:
      machine = "x86-64";
      break;
    case 183:
      machine = "AArch64";
      break;
    case 243:
      machine = "RISC-V";
      break;
    default:
      // A number not listed above still gets a text: 21 in a 64-bit file gives "64-bit machine
      // 21".
      machine = "machine " + std::to_string(kind.machine);
      break;
  }
  const char* bits = kind.elf_class == 1 ? "32-bit" : kind.elf_class == 2 ? "64-bit" : "?-bit";
  return std::string(bits) + " " + machine;
}

}  // namespace ostrel::updater

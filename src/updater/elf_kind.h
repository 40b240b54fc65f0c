// The class (32 or 64 bits), byte order and machine of an ELF program, read from its header: what
// decides whether a program can run here at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace ostrel::updater {

struct ElfKind {
  std::uint8_t elf_class = 0;   // 1: 32-bit, 2: 64-bit
  std::uint8_t byte_order = 0;  // 1: little-endian, 2: big-endian
  std::uint16_t machine = 0;    // e_machine, in the file's byte order

  friend bool operator==(const ElfKind&, const ElfKind&) = default;
};

// std::nullopt when `header` (a file's first bytes) is not an ELF header.
std::optional<ElfKind> elf_kind_of(std::span<const std::uint8_t> header);

// The kind of the file at `path`; std::nullopt when it cannot be read or is not ELF.
std::optional<ElfKind> elf_kind_of_file(const std::filesystem::path& path);

// The kind of the running program.
std::optional<ElfKind> running_elf_kind();

// "x86-64", "AArch64", … or "machine {n}", with "32-bit"/"64-bit": for messages.
std::string describe(const ElfKind& kind);

}  // namespace ostrel::updater

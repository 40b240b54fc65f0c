// Takes the new program out of a verified update artefact.
//
// The artefact is the program itself (an ELF executable, AppImages included), or a ZIP or tar
// archive (compressed or not) holding it. In an archive the program is the regular ELF file named
// like the running executable, else the only ELF file in it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ostrel::updater {

base::Result<std::vector<std::uint8_t>> extract_program(std::span<const std::uint8_t> artefact,
                                                        std::string_view executable_name);

}  // namespace ostrel::updater

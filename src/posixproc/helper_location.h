// Where the job helper (ostrel-job) is, seen from the running program.
//
// An installed tree keeps it out of the PATH, in libexec/ostrel beside bin/; a build folder keeps
// it beside the program. Both are found relative to the program, so a tree moved or unpacked
// anywhere (a bundle in ~/.local/opt) finds its own helper and never another version's.
#pragma once

#include <filesystem>

namespace ostrel::posixproc {

// "<dir>/../libexec/ostrel/ostrel-job" when that file exists, else "<dir>/ostrel-job", where
// <dir> is the folder of `program` (its symbolic links followed).
std::filesystem::path job_helper_for(const std::filesystem::path& program);

// job_helper_for the running executable (/proc/self/exe).
std::filesystem::path running_job_helper();

}  // namespace ostrel::posixproc

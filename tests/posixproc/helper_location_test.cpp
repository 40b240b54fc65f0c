#include "posixproc/helper_location.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/process_test_support.h"

namespace ostrel::posixproc {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
}

TEST(JobHelperFor, PrefersTheInstalledTreeAndFollowsLinks) {
  fakes::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  // An installed tree (bin/ and libexec/ostrel/), also reached through a link on the PATH.
  touch(root / "opt/bin/ostrel");
  touch(root / "opt/libexec/ostrel/ostrel-job");
  fs::create_directories(root / "home/bin");
  fs::create_symlink(root / "opt/bin/ostrel", root / "home/bin/ostrel");
  // A build folder: the helper beside the program, a stray libexec without one next to it.
  touch(root / "build/bin/ostrel");
  touch(root / "build/bin/ostrel-job");
  fs::create_directories(root / "build/libexec/ostrel");

  struct Case {
    const char* program;
    const char* helper;
  };
  const Case kCases[] = {
      {"opt/bin/ostrel", "opt/libexec/ostrel/ostrel-job"},
      {"home/bin/ostrel", "opt/libexec/ostrel/ostrel-job"},
      {"build/bin/ostrel", "build/bin/ostrel-job"},
      {"missing/bin/ostrel", "missing/bin/ostrel-job"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(job_helper_for(root / c.program), root / c.helper);
  }
}

}  // namespace
}  // namespace ostrel::posixproc

#include "updater/package_manager.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace ostrel::updater {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::to_bytes;
using testing::write_bytes;

TEST(PackageManagerTest, AProgramIsPackagedOnlyWhenDpkgListsIt) {
  // Three throw-away roots, as `dpkg --root` makes them: one whose ostrel package lists the
  // program, one whose list names other files, one without a dpkg database.
  ScratchDir dir;
  const fs::path base = fs::canonical(dir.path());
  for (const char* root : {"listed", "unlisted", "bare"}) {
    fs::create_directories(base / root / "usr/bin");
    write_bytes(base / root / "usr/bin/ostrel", to_bytes("#!/bin/sh\n"));
    fs::create_directories(base / root / "var/lib/dpkg/info");
  }
  write_bytes(base / "listed/var/lib/dpkg/info/ostrel.list",
              to_bytes("/.\n/usr\n/usr/bin\n/usr/bin/ostrel\n/usr/libexec/ostrel/ostrel-job\n"));
  write_bytes(base / "unlisted/var/lib/dpkg/info/ostrel.list",
              to_bytes("/usr/bin/ostrel-bridge\n"));
  // A bundle in ~/.local/opt, with a link to its program from the PATH of the listed root.
  fs::create_directories(base / "opt/ostrel/bin");
  write_bytes(base / "opt/ostrel/bin/ostrel", to_bytes("#!/bin/sh\n"));
  fs::create_symlink(base / "listed/usr/bin/ostrel", base / "opt/link-to-packaged");

  struct Case {
    const char* program;
    bool packaged;
  };
  constexpr Case kCases[] = {
      {"listed/usr/bin/ostrel", true},    {"opt/link-to-packaged", true},
      {"unlisted/usr/bin/ostrel", false}, {"bare/usr/bin/ostrel", false},
      {"opt/ostrel/bin/ostrel", false},   {"missing/usr/bin/ostrel", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(installed_by_dpkg(base / c.program), c.packaged);
  }
}

}  // namespace
}  // namespace ostrel::updater

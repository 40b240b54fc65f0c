/*
 * Checks find_program against a small tree of real files in a temporary folder, whose modes and
 * folder names decide what may run. The fixture builds the tree anew for each test; the tests then
 * pass a program name and a PATH string and compare the path found or the errno value. One test
 * changes the current folder, which the whole process shares, and has to put it back.
 */
#include "posixproc/program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/process_test_support.h"

namespace ostrel::posixproc {
namespace {

namespace fs = std::filesystem;

class ProgramSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "c/tool" is a folder bearing a program's name. Folders normally have execute permission too,
    // so a check of that bit alone would accept it.
    for (const char* dir : {"a", "b", "c/tool"})
      fs::create_directories(dir_.path() / dir);
    place("a/plain", 0644);       // found first but not executable
    place("b/plain", 0755);       // the one that runs
    place("a/only-plain", 0644);  // nothing runnable of that name
    place("b/run", 0755);
  }
  void place(const std::string& name, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the file is there for chmod.
    // Creating it through a stream gives no execute bit, and chmod sets the exact mode whatever
    // the umask.
    std::ofstream(dir_.file(name)) << "#!/bin/sh\n";
    ::chmod(dir_.file(name).c_str(), mode);
  }
  std::string at(const std::string& name) const { return dir_.file(name); }

  fakes::TempDir dir_;
};

TEST_F(ProgramSearchTest, FindsWhatExecvpWouldRunOrTheErrorToReport) {
  // The order matters: "plain" is met in a without execute permission, is absent from c and is
  // found in b. For "only-plain" the refusal in a must outlast the plain absence in c and b, so
  // the result is EACCES and not ENOENT.
  const std::string path = at("a") + ":" + at("c") + ":" + at("b");
  struct Case {
    const char* what;
    std::string program;
    std::string path;
    std::expected<std::string, int> found;
  } cases[] = {
      {"the first runnable match", "plain", path, at("b") + "/plain"},
      {"a folder of that name is passed over", "tool", path + ":" + at("c"),
       std::unexpected(EACCES)},
      {"only a file that cannot run", "only-plain", path, std::unexpected(EACCES)},
      {"no file of that name", "missing", path, std::unexpected(ENOENT)},
      {"an empty program", "", path, std::unexpected(ENOENT)},
      {"a name with a slash is not searched", at("b") + "/run", "", at("b") + "/run"},
      {"a missing name with a slash", at("b") + "/missing", path, std::unexpected(ENOENT)},
      {"a folder named with a slash", at("c") + "/tool", path, std::unexpected(EACCES)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find_program(c.program, c.path.c_str()), c.found);
  }
}

TEST_F(ProgramSearchTest, AnEmptyEntryIsTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.file("b"));
  // "a::" holds the folder a and then empty entries; a has no "run", so the search goes on to the
  // current folder. An empty PATH counts as one empty entry.
  EXPECT_EQ(find_program("run", (at("a") + "::").c_str()), "./run");
  EXPECT_EQ(find_program("run", "").value_or("none"), "./run");
  fs::current_path(before);
}

}  // namespace
}  // namespace ostrel::posixproc

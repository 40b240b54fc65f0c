/*
 * Writes small project folders to a temporary directory, scans them and compares the commands and
 * problems that come back. Each test starts with its own empty directory, since the fixture owns
 * it; `write` fills the project folder inside it before `scan_folder` reads it. The expectations
 * fix the order of results as well as their content, so a change in the order of sources or
 * entries fails here.
 */
#include "importer/project_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/temp_dir.h"

namespace ostrel::importer {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Matches name and command alone; tests that care about `cwd`, `group` or `source` check those
// fields separately.
auto named(const std::string& name, const std::string& command) {
  return ::testing::AllOf(Field(&FoundCommand::name, name), Field(&FoundCommand::command, command));
}

class ProjectScanTest : public ::testing::Test {
 protected:
  // A fixed subfolder, because the temporary directory itself has a random name and the tests
  // compare against `shop`.
  std::filesystem::path folder() const { return dir_.path() / "shop"; }
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(folder());
    fakes::write_bytes(folder() / name, text);
  }
  fakes::TempDir dir_;
};

TEST_F(ProjectScanTest, PackageScriptsRunWithThePackageManagerOfTheLockFile) {
  write("package.json", R"({"name": "shop", "scripts": {"dev": "vite", "test": "vitest"}})");
  write("pnpm-lock.yaml", "lockfileVersion: '9.0'\n");
  const ScanResult found = scan_folder(folder());
  EXPECT_THAT(found.problems, IsEmpty());
  EXPECT_THAT(found.commands,
              ElementsAre(named("dev", "pnpm run dev"), named("test", "pnpm run test")));
  const FoundCommand& dev = found.commands.front();
  EXPECT_EQ(dev.cwd, folder().string());
  EXPECT_EQ(dev.group, "shop");
  EXPECT_EQ(dev.source, "package.json");
  EXPECT_FALSE(dev.keep_alive);
}

TEST_F(ProjectScanTest, TheLockFileNamesTheManager) {
  struct Case {
    const char* lock;
    const char* manager;
  } cases[] = {
      {"yarn.lock", "yarn"}, {"bun.lockb", "bun"}, {"package-lock.json", "npm"}, {nullptr, "npm"}};
  for (const Case& c : cases) {
    // A new directory per case, so that the lock file of one case cannot decide the next; the null
    // case therefore sees no lock file and expects npm.
    fakes::TempDir dir;
    if (c.lock != nullptr)
      fakes::write_bytes(dir.path() / c.lock, "");
    EXPECT_EQ(package_manager_for(dir.path()), c.manager) << (c.lock ? c.lock : "none");
  }
}

TEST_F(ProjectScanTest, ProcfileEntriesAndComposeServices) {
  // The comment and the blank line yield no entry, the spaces around `sidekiq` are dropped, and
  // `$PORT` stays unexpanded in the command.
  write("Procfile", "# processes\nweb: bundle exec puma -p $PORT\n\nworker:  sidekiq  \n");
  write(
      "compose.yaml",
      "services:\n  db:\n    image: postgres\n  cache:\n    image: redis\n  api:\n    build: .\n");
  const ScanResult found = scan_folder(folder());
  EXPECT_THAT(found.problems, IsEmpty());
  // Procfile entries come before compose services, and services keep their file order: db, cache,
  // api, not alphabetical.
  EXPECT_THAT(
      found.commands,
      ElementsAre(named("web", "bundle exec puma -p $PORT"), named("worker", "sidekiq"),
                  named("db", "docker compose up db"), named("cache", "docker compose up cache"),
                  named("api", "docker compose up api")));
  EXPECT_EQ(found.commands[2].source, "compose.yaml");
}

TEST_F(ProjectScanTest, BrokenFilesAreNamedWithTheirLineAndTheOthersStillCount) {
  // The 5 is the twelfth character of the second line. The valid `dev` script before it is lost
  // too: one bad script rejects the whole package.json.
  write("package.json", "{\"scripts\": {\"dev\": \"vite\",\n  \"build\": 5}}");
  write("Procfile", "web: node server.js\nthis line has no colon\n");
  write("docker-compose.yml", "services:\n  db: [unclosed\n");
  const ScanResult found = scan_folder(folder());
  EXPECT_THAT(found.commands, ElementsAre(named("web", "node server.js")));
  ASSERT_EQ(found.problems.size(), 3u);
  EXPECT_EQ(found.problems[0],
            "package.json: invalid type: integer `5`, expected a string at line 2 column 12");
  EXPECT_EQ(found.problems[1], "Procfile: expected `name: command` at line 2");
  // Just the file prefix and the presence of a line are checked here, not the wording between
  // them.
  EXPECT_THAT(found.problems[2], ::testing::StartsWith("docker-compose.yml: "));
  EXPECT_THAT(found.problems[2], ::testing::HasSubstr(" at line "));
}

TEST_F(ProjectScanTest, AFolderWithNothingFindsNothing) {
  std::filesystem::create_directories(folder());
  const ScanResult found = scan_folder(folder());
  EXPECT_THAT(found.commands, IsEmpty());
  EXPECT_THAT(found.problems, IsEmpty());
}

}  // namespace
}  // namespace ostrel::importer

/*
 * Checks how the catalogue is turned into text, loaded and saved, using real files in a temporary
 * folder. Loading never fails outright: it returns a list, empty when the file is missing or
 * unusable, and reports trouble through a diagnostics stream and a notice for the user. Saving
 * writes a temporary file beside the target and renames it into place, so the tests look at the
 * store, its .tmp and its .broken neighbour together. The permission tests are left out on
 * Windows.
 */
#include "catalogue/catalogue_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <optional>
#include <sstream>

#include "fakes/catalogue_examples.h"
#include "fakes/temp_dir.h"

namespace ostrel::catalogue {
namespace {

namespace fs = std::filesystem;
using fakes::folder_in_the_way;
using fakes::kPostgresFile;
using fakes::read_bytes;
using fakes::TempDir;
using fakes::write_bytes;

// The three paths are siblings in one folder. Nothing is created up front, so each test starts
// without a store file and puts in place what it needs.
class CatalogueFileTest : public ::testing::Test {
 protected:
  fs::path store() const { return dir_.path() / "commands.json"; }
  fs::path broken() const { return dir_.path() / "commands.json.broken"; }
  fs::path temp() const { return dir_.path() / "commands.json.tmp"; }

  // Both outputs are reset before the call. The notice starts as "unchanged" so that a load which
  // never touches it can be told from one that clears it: ReadableFilesLoadWithoutMessages expects
  // an empty string.
  std::vector<CommandDef> load() {
    diagnostics_.str("");
    notice_ = "unchanged";
    return load_catalogue(store(), diagnostics_, &notice_);
  }
  std::string diagnostics() const { return diagnostics_.str(); }
  // The news for the user from the last load().
  const std::string& notice() const { return notice_; }

  TempDir dir_;
  std::ostringstream diagnostics_;
  std::string notice_;
};

TEST_F(CatalogueFileTest, WrittenFormIsTheIndentedFileByteForByte) {
  EXPECT_EQ(store_text({fakes::postgres_def()}), kPostgresFile);
  // An empty list still writes both keys, and the text ends at the brace without a newline.
  EXPECT_EQ(store_text({}), "{\n  \"version\": 1,\n  \"commands\": []\n}");
}

TEST_F(CatalogueFileTest, OptionalKeysAreWrittenOnlyWhenSet) {
  auto plain = parse_store(kPostgresFile);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(store_text(*plain), kPostgresFile);

  CommandDef tunnel = fakes::postgres_def();
  tunnel.restart_on_resume = true;
  const std::string text = store_text({tunnel});
  // The searched text runs on to the closing brace, which shows that restartOnResume is the last
  // key and that the unset readyWhen and startAfter were left out.
  EXPECT_NE(text.find("\"inTerminal\": false,\n      \"restartOnResume\": true\n    }"),
            std::string::npos)
      << text;
  auto back = parse_store(text);
  ASSERT_TRUE(back) << back.error().message;
  // Comparing both the definitions and the text written again catches a key that is written but
  // not read back.
  EXPECT_EQ(*back, std::vector<CommandDef>{tunnel});
  EXPECT_EQ(store_text(*back), text);

  CommandDef ordered = fakes::postgres_def();
  ordered.ready_when = "port:5432";
  ordered.start_after = {"vpn"};
  const std::string ordered_text = store_text({ordered});
  EXPECT_NE(ordered_text.find("\"inTerminal\": false,\n      \"readyWhen\": \"port:5432\",\n"
                              "      \"startAfter\": [\n        \"vpn\"\n      ]\n    }"),
            std::string::npos)
      << ordered_text;
  auto ordered_back = parse_store(ordered_text);
  ASSERT_TRUE(ordered_back) << ordered_back.error().message;
  EXPECT_EQ(*ordered_back, std::vector<CommandDef>{ordered});
}

TEST_F(CatalogueFileTest, MissingFileIsAnEmptyCatalogueAndCreatesNothing) {
  fs::path nested = dir_.path() / "not" / "there" / "commands.json";
  std::ostringstream diagnostics;
  // The notice argument is optional; this call leaves it out.
  EXPECT_TRUE(load_catalogue(nested, diagnostics).empty());
  EXPECT_EQ(diagnostics.str(), "");
  EXPECT_FALSE(fs::exists(dir_.path() / "not"));
}

TEST_F(CatalogueFileTest, ReadableFilesLoadWithoutMessages) {
  write_bytes(store(), "{}");
  EXPECT_TRUE(load().empty());

  // Neither another version number nor an unknown key stops the load, and keys missing from a
  // command are tolerated.
  write_bytes(store(), R"({"version": 7, "commands": [{"id": "x", "icon": "star"}]})");
  auto defs = load();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].id, "x");

  write_bytes(store(), std::string(kPostgresFile));
  EXPECT_EQ(load(), std::vector<CommandDef>{fakes::postgres_def()});

  EXPECT_EQ(diagnostics(), "");
  EXPECT_EQ(notice(), "");
  EXPECT_FALSE(fs::exists(broken()));
}

TEST_F(CatalogueFileTest, UnparsableFileIsCopiedAsideWithOneLine) {
  struct Case {
    std::string content;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"([{"id":"x"}])", "invalid type: map, expected a sequence at line 1 column 1"},
      {"{\n  \"commands\": [\n    {\"id\": \"a\", \"cwd\": null}\n  ]\n}",
       "invalid type: null, expected a string at line 3 column 27"},
      // Not UTF-8 (Latin-1 text): kept as well, rather than lost at the next save.
      {"{\"commands\": [{\"id\": \"caf\xE9\"}]}", "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // An older copy is put there first to show that it is overwritten and does not block the new
    // one.
    write_bytes(broken(), "an older copy");
    write_bytes(store(), c.content);
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(diagnostics(), "ostrel: could not read " + store().string() + ": " + c.error + "\n");
    EXPECT_EQ(notice(),
              "commands.json could not be read and was kept as commands.json.broken: " + c.error);
    EXPECT_EQ(read_bytes(broken()), c.content);
    EXPECT_EQ(read_bytes(store()), c.content) << "the file itself stays until the first save";
  }
}

TEST_F(CatalogueFileTest, FileThatCannotBeReadIsReportedAndKept) {
  fs::create_directory(store());  // reading a folder fails with EISDIR
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(diagnostics(),
            "ostrel: could not read " + store().string() + ": " + folder_in_the_way() + "\n");
  // Unlike the unparsable case, the notice does not say that a copy was kept, because the folder
  // stays where it is.
  EXPECT_EQ(notice(), "commands.json could not be read: " + folder_in_the_way());
  EXPECT_TRUE(fs::is_directory(store()));
}

#ifndef _WIN32
TEST_F(CatalogueFileTest, FileWithoutReadPermissionIsMovedAsideSoTheNextSaveKeepsIt) {
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every file";
  write_bytes(store(), "{\"commands\": []}");
  // With no read permission the content cannot be copied, but a rename needs rights on the folder
  // only, so the file can still be moved aside.
  fs::permissions(store(), fs::perms::none);
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(diagnostics(),
            "ostrel: could not read " + store().string() + ": Permission denied (os error 13)\n");
  EXPECT_EQ(notice(),
            "commands.json could not be read and was kept as commands.json.broken: Permission "
            "denied (os error 13)");
  // The store path is now free. In the unparsable case the file stays in place, since a copy of it
  // exists.
  EXPECT_FALSE(fs::exists(store()));
  // The moved file kept its empty mode, so read permission has to be given back before its bytes
  // can be compared.
  fs::permissions(broken(), fs::perms::owner_read);
  EXPECT_EQ(read_bytes(broken()), "{\"commands\": []}");
}

// The mode bits of a file or folder.
fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

TEST_F(CatalogueFileTest, SavedFilesArePrivateUnlessTheUserChoseOtherwise) {
  const fs::perms kPrivateFolder = fs::perms::owner_all;
  const fs::perms kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;
  fs::path nested = dir_.path() / "a" / "b" / "commands.json";
  ASSERT_TRUE(save_catalogue(nested, {}));
  // Every folder the save had to create is private, not just the innermost one.
  EXPECT_EQ(mode_of(dir_.path() / "a"), kPrivateFolder);
  EXPECT_EQ(mode_of(dir_.path() / "a" / "b"), kPrivateFolder);
  EXPECT_EQ(mode_of(nested), kPrivateFile);

  // A mode the user set survives the next save, however open or closed it is.
  for (fs::perms chosen :
       {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, kPrivateFile}) {
    // The first round opens the file to the group (0640), the second closes it again (0600); the
    // save must follow both and not fall back to a fixed mode.
    fs::permissions(nested, chosen);
    ASSERT_TRUE(save_catalogue(nested, {fakes::postgres_def()}));
    EXPECT_EQ(mode_of(nested), chosen);
  }

  // A temporary file left by an earlier save does not pass its mode on.
  write_bytes(temp(), "partial");
  fs::permissions(temp(), fs::perms::all);
  // The store does not exist yet here, so there is no earlier mode to keep and the result must be
  // 0600, although the leftover was open to all.
  ASSERT_TRUE(save_catalogue(store(), {}));
  EXPECT_EQ(mode_of(store()), kPrivateFile);
}

#endif

TEST_F(CatalogueFileTest, LoadRemovesATemporaryFileLeftByAnUnfinishedSave) {
  struct Case {
    const char* what;
    std::optional<std::string> store;
    std::size_t loaded;
  } cases[] = {
      {"beside a good file", std::string(kPostgresFile), 1},
      {"beside a broken file", std::string("{"), 0},
      {"without a file", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's file; removing a path that does not exist is not an error.
    fs::remove(store());
    if (c.store)
      write_bytes(store(), *c.store);
    // The leftover is a good file cut after 40 bytes. It must be deleted without being loaded,
    // even when there is no store, where the expected count is 0.
    write_bytes(temp(), std::string(kPostgresFile).substr(0, 40));
    EXPECT_EQ(load().size(), c.loaded);
    EXPECT_FALSE(fs::exists(temp()));
    if (c.store) {
      // Cleaning up the leftover must not touch the store, whether it is good or broken.
      EXPECT_EQ(read_bytes(store()), *c.store);
    }
  }
}

TEST_F(CatalogueFileTest, SaveCreatesTheFolderAndReplacesTheFile) {
  fs::path nested = dir_.path() / "a" / "b" / "commands.json";
  ASSERT_TRUE(save_catalogue(nested, {fakes::postgres_def()}));
  EXPECT_EQ(read_bytes(nested), kPostgresFile);
  EXPECT_FALSE(fs::exists(temp_path_for(nested)));

  // The second text is shorter than the first, so any bytes left over from the old file would
  // show.
  ASSERT_TRUE(save_catalogue(nested, {}));
  EXPECT_EQ(read_bytes(nested), "{\n  \"version\": 1,\n  \"commands\": []\n}");
}

TEST_F(CatalogueFileTest, FailedSaveReturnsTheSystemMessageAndKeepsTheOldFile) {
  // A folder in the way of the file: the rename fails, the temporary file stays.
  fs::create_directories(store() / "inside");
  auto saved = save_catalogue(store(), {fakes::postgres_def()});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, folder_in_the_way());
  // The whole new text is in the temporary file, so writing had finished before the rename was
  // refused. The next load removes such a leftover.
  EXPECT_EQ(read_bytes(temp()), kPostgresFile);

  // A file in the way of the folder.
  write_bytes(dir_.path() / "plain", "x");
  auto blocked = save_catalogue(dir_.path() / "plain" / "sub" / "commands.json", {});
  ASSERT_FALSE(blocked);
  // Only the form of the message is checked here, that it carries a system error number, not which
  // one.
  EXPECT_NE(blocked.error().message.find(" (os error "), std::string::npos)
      << blocked.error().message;
}

}  // namespace
}  // namespace ostrel::catalogue

// The catalogue's Windows file operations, under Wine in the test run.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/system_error.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/data_dir.h"

namespace ostrel::catalogue {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the C runtime from turning CRLF into LF, so comparisons see the exact bytes. A
// file that cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary for the same reason as read_bytes: a newline must not become CRLF on the way out.
void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Wine's ntdll exports wine_get_version and the one in Windows does not, so finding the symbol is
// enough to tell them apart.
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

CommandDef def_named(std::string name) {
  CommandDef def;
  // The id is built before the name is moved from; the other way round it would read a moved-from
  // string.
  def.id = "id-" + name;
  def.name = std::move(name);
  def.command = "echo hi";
  def.shell = "cmd";
  return def;
}

class WindowsCatalogueFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blank and the accented letter make each test work on a path that is not plain ASCII, and
    // the process id keeps parallel runs apart.
    dir_ = fs::temp_directory_path() /
           ("ostrel-catalogue caf\u00e9 " + std::to_string(GetCurrentProcessId()));
    // Process ids are reused, so a folder left by a run that ended early may already be here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path store() const { return dir_ / "commands.json"; }

  fs::path dir_;
};

TEST_F(WindowsCatalogueFileTest, SaveReplacesTheFileAtomically) {
  ASSERT_TRUE(save_catalogue(store(), {def_named("one")}));
  // The first save only creates the file; this one has to replace an existing file.
  ASSERT_TRUE(save_catalogue(store(), {def_named("one"), def_named("two")}));
  EXPECT_EQ(read_bytes(store()), store_text({def_named("one"), def_named("two")}));
  EXPECT_FALSE(fs::exists(temp_path_for(store())));
}

TEST_F(WindowsCatalogueFileTest, SaveReplacesAFileThatAnotherProgramHasOpen) {
  ASSERT_TRUE(save_catalogue(store(), {def_named("old")}));
  // An editor or a virus scanner holding the file open, allowing others to replace it.
  HANDLE reader = CreateFileW(store().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  auto saved = save_catalogue(store(), {def_named("new")});
  // Closed before any assertion, because a failing ASSERT returns at once and would leave the
  // handle open while TearDown deletes the folder.
  CloseHandle(reader);
  if (running_under_wine()) {
    // Wine 8 has neither MoveFileExW over an open file nor the POSIX-semantics rename, so the
    // save fails there; it must fail cleanly.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, base::system_error_text(ERROR_ACCESS_DENIED));
    // A clean failure means that the old content is still complete.
    EXPECT_EQ(read_bytes(store()), store_text({def_named("old")}));
    return;
  }
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(read_bytes(store()), store_text({def_named("new")}));
}

TEST_F(WindowsCatalogueFileTest, FailedSaveGivesTheSystemMessageAndKeepsTheOldFile) {
  ASSERT_TRUE(save_catalogue(store(), {def_named("kept")}));
  // A folder where the temporary file must go: creating it is refused.
  fs::create_directories(temp_path_for(store()));
  auto saved = save_catalogue(store(), {def_named("lost")});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, base::system_error_text(ERROR_ACCESS_DENIED));
  // ERROR_ACCESS_DENIED is 5, which is the number the message must end with.
  EXPECT_TRUE(saved.error().message.ends_with(" (os error 5)")) << saved.error().message;
  EXPECT_EQ(read_bytes(store()), store_text({def_named("kept")}));
}

TEST_F(WindowsCatalogueFileTest, UnreadableCatalogueIsCopiedAsideExactly) {
  const std::string broken_text = "{\"commands\": [ oops";
  // Stands in the way of the copy, which must overwrite it.
  write_bytes(broken_path_for(store()), "an older broken copy");
  write_bytes(store(), broken_text);
  std::ostringstream diagnostics;
  EXPECT_TRUE(load_catalogue(store(), diagnostics).empty());
  EXPECT_EQ(read_bytes(broken_path_for(store())), broken_text);
  EXPECT_EQ(read_bytes(store()), broken_text);
  EXPECT_TRUE(diagnostics.str().starts_with("ostrel: could not read ")) << diagnostics.str();
}

TEST(WindowsDataDir, IsTheRoamingApplicationDataFolder) {
  // A null value deletes the variable from this process, so the folder is resolved without it. It
  // stays deleted for tests that run later in the same process.
  ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_DATA_DIR", nullptr));
  auto dir = resolve_data_dir();
  ASSERT_TRUE(dir) << dir.error().message;
  wchar_t appdata[MAX_PATH];
  // On success the length leaves out the terminating null, so it is the exact size for the string
  // below; 0 means that the variable is missing or empty.
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(*dir, fs::path(std::wstring(appdata, length)) / "com.talvena.ostrel");
}

}  // namespace
}  // namespace ostrel::catalogue

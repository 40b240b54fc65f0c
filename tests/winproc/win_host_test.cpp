/*
 * Runs WinHost against real processes and checks what reaches the child, what comes back through
 * its pipes and how a process tree ends. Most tests describe a helper run with helper_spec() and
 * pass it to start(), which spawns it, puts it into a kill-on-close job and resumes it. They then
 * read its pipes and wait for its exit code. Tests about the spawn itself, or about modes that run
 * at once, call the host directly. Grandchildren are followed through a pid file and a handle of
 * the test's own.
 */
#include "winproc/win_host.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "base/system_error.h"
#include "runner/launch_line.h"
#include "win_test_support.h"
#include "winproc/unique_handle.h"

namespace ostrel::winproc {
namespace {

using runner::SpawnMode;
using testing::drain;
using testing::helper_path;
using testing::helper_spec;
using testing::read_all;
using testing::wait_for_file;

// An upper limit for waits that should succeed. A wait returns as soon as its handle is signalled,
// so the length costs time just when a test fails.
constexpr DWORD kGenerousMs = 30'000;

// A started helper run, inside a job, resumed.
struct Started {
  runner::Spawned spawned;
  // Destroyed before `spawned`, as members go in reverse order. If this is the last holder, that
  // ends whatever still runs in the job, so a test that stops early leaves no helper behind.
  runner::JobHandle job;
};

class WinHostTest : public ::testing::Test {
 protected:
  // The process is assigned to the job while it is still suspended; resumed first, it could start
  // a child outside the job. After a failed spawn the result is empty, so tests check
  // `spawned.process` before they use it.
  Started start(const runner::LaunchSpec& spec, SpawnMode mode = SpawnMode::captured) {
    auto spawned = host_.spawn(spec, mode);
    EXPECT_TRUE(spawned.has_value()) << spawned.error().message;
    if (!spawned)
      return {};
    runner::JobHandle job = host_.create_kill_on_close_job();
    EXPECT_NE(job, nullptr);
    EXPECT_TRUE(host_.assign(*job, *spawned->process));
    EXPECT_TRUE(host_.resume(*spawned->process));
    return {std::move(*spawned), std::move(job)};
  }

  // A handle to watch a process that is not ours, such as a grandchild.
  static UniqueHandle open_process(std::uint32_t pid) {
    // SYNCHRONIZE allows waiting on the process and the query right allows reading its exit code.
    // The open handle also keeps the pid from being reused while the test watches it.
    return UniqueHandle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  }

  static DWORD exit_code_of(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
  }

  void SetUp() override {
    pid_file_ = (std::filesystem::temp_directory_path() /
                 ("ostrel-pid-" + std::to_string(GetCurrentProcessId())))
                    .string();
    // A file left by an earlier run with the same process id would give wait_for_file() an old
    // pid.
    std::filesystem::remove(pid_file_);
  }
  void TearDown() override { std::filesystem::remove(pid_file_); }

  WinHost host_;
  std::string pid_file_;  // where a daemonised helper writes its pid
};

TEST_F(WinHostTest, CapturedRunGivesItsOutputInOrderAndItsExitCode) {
  Started run = start(helper_spec({"lines", "500"}));
  ASSERT_TRUE(run.spawned.process);
  ASSERT_TRUE(run.spawned.stdout_reader);
  ASSERT_TRUE(run.spawned.stderr_reader);
  // The error pipe is drained while standard output is read. A child that fills a pipe nobody
  // reads blocks, and then neither stream would end.
  auto err = drain(host_, *run.spawned.stderr_reader);
  const std::string out = read_all(host_, *run.spawned.stdout_reader);

  std::string expected;
  for (int i = 1; i <= 500; ++i)
    expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(err.get(), "");
  EXPECT_EQ(host_.wait(*run.spawned.process), 0);
}

TEST_F(WinHostTest, StandardErrorHasItsOwnPipe) {
  Started run = start(helper_spec({"err-lines", "2"}));
  ASSERT_TRUE(run.spawned.process);
  auto out = drain(host_, *run.spawned.stdout_reader);
  EXPECT_EQ(read_all(host_, *run.spawned.stderr_reader), "error 1\nerror 2\n");
  EXPECT_EQ(out.get(), "");
}

// Windows keeps exit codes as unsigned 32-bit values, and the host gives them back signed:
// 0xFFFFFFFF is -1 and 0xC000013A is -1073741510.
TEST_F(WinHostTest, ExitCodesAreReadAsSigned) {
  for (const char* code : {"0", "3", "-1", "-1073741510"}) {
    SCOPED_TRACE(code);
    Started run = start(helper_spec({"exit", code}));
    ASSERT_TRUE(run.spawned.process);
    EXPECT_EQ(host_.wait(*run.spawned.process), std::stoi(code));
  }
}

// Calls spawn() directly because start() would resume the process. The kill comes while it is
// still suspended, so the empty output shows that the helper did not get to print its line.
TEST_F(WinHostTest, NothingRunsBeforeResumeAndKillEndsWithCodeOne) {
  auto spawned = host_.spawn(helper_spec({"lines", "1"}), SpawnMode::captured);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  host_.kill(*spawned->process);
  EXPECT_EQ(host_.wait(*spawned->process), 1);
  EXPECT_EQ(read_all(host_, *spawned->stdout_reader), "");
  host_.kill(*spawned->process);  // already ended: not an error
  EXPECT_NE(host_.process_id(*spawned->process), 0u);
}

TEST_F(WinHostTest, BackgroundGrandchildStaysInTheJobUntilTerminated) {
  Started run = start(helper_spec({"daemonise", "120000", pid_file_}));
  ASSERT_TRUE(run.spawned.process);
  const auto grandchild = static_cast<std::uint32_t>(std::stoul(wait_for_file(pid_file_)));
  // Opened while the grandchild still runs, because its exit code is read after the job has been
  // terminated.
  UniqueHandle watched = open_process(grandchild);
  ASSERT_TRUE(watched);
  // The direct child has ended by itself here, so what the job lists from now on outlived it.
  EXPECT_EQ(host_.wait(*run.spawned.process), 0);

  // Wine puts a console host of its own into the job; Windows may too.
  const std::vector<std::uint32_t> ids = host_.job_process_ids(*run.job);
  EXPECT_NE(std::ranges::find(ids, grandchild), ids.end());
  const std::vector<runner::RemainingProcess> remaining = host_.remaining_processes(*run.job);
  const auto listed = std::ranges::find(remaining, grandchild, &runner::RemainingProcess::pid);
  ASSERT_NE(listed, remaining.end());
  EXPECT_EQ(listed->name, "ostrel-test-helper.exe");
  for (const runner::RemainingProcess& process : remaining)
    EXPECT_FALSE(runner::is_console_host(process.name)) << process.name;

  // Terminating the job gives its processes exit code 1, which tells this end from a grandchild
  // that finished normally.
  EXPECT_TRUE(host_.terminate_job(*run.job));
  ASSERT_EQ(WaitForSingleObject(watched.get(), kGenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(exit_code_of(watched.get()), 1u);
}

TEST_F(WinHostTest, JobListsAtMostSixtyFourProcesses) {
  std::vector<std::string> steps;
  // Seventy children and the helper itself make 71 processes, seven more than the list may hold.
  for (int i = 0; i < 70; ++i) {
    steps.insert(steps.end(), {"spawn-child", "-1", "-"});
  }
  // The steps run in order, so the text comes out after the last child was started, and the final
  // sleep keeps the helper alive while the job is listed.
  steps.insert(steps.end(), {"text", "started", "sleep", "-1"});
  Started run = start(helper_spec(steps));
  ASSERT_TRUE(run.spawned.process);
  char buffer[16];
  auto got = host_.read(*run.spawned.stdout_reader, buffer);  // "started": all 71 are in the job
  ASSERT_TRUE(got.has_value());
  const std::vector<std::uint32_t> ids = host_.job_process_ids(*run.job);
  EXPECT_EQ(ids.size(), 64u);
  EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), ids.size()) << "duplicates";
  EXPECT_NE(std::ranges::find(ids, host_.process_id(*run.spawned.process)), ids.end());
  EXPECT_TRUE(host_.terminate_job(*run.job));
  EXPECT_EQ(host_.wait(*run.spawned.process), 1);
}

TEST_F(WinHostTest, KillTreeWithoutAJobFallsBackToTaskkill) {
  if (testing::running_under_wine())
    GTEST_SKIP() << "Wine's taskkill refuses /T";
  Started run = start(helper_spec({"sleep", "-1"}));
  ASSERT_TRUE(run.spawned.process);
  // With no job to terminate, the pid is all the host has to find the tree. The exit code is left
  // open below; it is enough that the process ends.
  host_.kill_tree(nullptr, host_.process_id(*run.spawned.process));
  EXPECT_TRUE(host_.wait(*run.spawned.process).has_value());
}

TEST_F(WinHostTest, ReleasingTheLastJobHolderEndsTheTree) {
  Started run = start(helper_spec({"daemonise", "120000", pid_file_}));
  ASSERT_TRUE(run.spawned.process);
  const auto grandchild = static_cast<std::uint32_t>(std::stoul(wait_for_file(pid_file_)));
  UniqueHandle watched = open_process(grandchild);
  ASSERT_TRUE(watched);
  EXPECT_EQ(host_.wait(*run.spawned.process), 0);

  // The job is shared between its holders. Dropping the first must leave the grandchild running,
  // which the wait of 0 ms checks by timing out; dropping the second closes the job and ends it.
  runner::JobHandle second_holder = run.job;
  run.job.reset();
  EXPECT_EQ(WaitForSingleObject(watched.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  second_holder.reset();
  EXPECT_EQ(WaitForSingleObject(watched.get(), kGenerousMs), WAIT_OBJECT_0);
}

TEST_F(WinHostTest, MissingProgramIsNotFound) {
  for (const char* program : {"ostrel-no-such-program", "no-such-program.exe",
                              "C:\\no\\such\\folder\\tool.exe", "C:\\Windows\\no-such-tool"}) {
    SCOPED_TRACE(program);
    runner::LaunchSpec spec;
    spec.program = program;
    auto spawned = host_.spawn(spec, SpawnMode::captured);
    ASSERT_FALSE(spawned.has_value());
    EXPECT_EQ(spawned.error().code, base::ErrorCode::not_found);
    // Windows reports 2 when the file is missing and 3 when a folder on its path is. Both must
    // become not_found.
    EXPECT_TRUE(spawned.error().message.ends_with(" (os error 2)") ||
                spawned.error().message.ends_with(" (os error 3)"))
        << spawned.error().message;
  }
}

TEST_F(WinHostTest, ChildInheritsOnlyItsStandardHandles) {
  // An inheritable handle open in this process must not reach the child: if it did, the child
  // could set the event through the same handle value.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  UniqueHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  // An inherited handle has the same value in the child as here, so the number is enough for the
  // helper to try it.
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(event.get()));
  for (SpawnMode mode : {SpawnMode::captured, SpawnMode::detached_tool}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto spawned = host_.spawn(helper_spec({"set-event", value}), mode);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
    // A captured process starts suspended and would never end without this, while a detached tool
    // runs at once.
    if (mode == SpawnMode::captured) {
      ASSERT_TRUE(host_.resume(*spawned->process));
    }
    EXPECT_EQ(host_.wait(*spawned->process), 0);
    // Checked after the child has ended, so an event it had managed to set would already be
    // signalled.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
}

TEST_F(WinHostTest, OnlyTheCapturedModeGivesReaders) {
  for (SpawnMode mode :
       {SpawnMode::terminal_supervised, SpawnMode::console_handoff, SpawnMode::detached_tool}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto spawned = host_.spawn(helper_spec({"exit", "7"}), mode);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
    EXPECT_FALSE(spawned->stdout_reader);
    EXPECT_FALSE(spawned->stderr_reader);
    // Of these three modes, this one also starts suspended, so that it can be put into a job
    // before it runs.
    if (mode == SpawnMode::terminal_supervised) {
      ASSERT_TRUE(host_.resume(*spawned->process));
    }
    EXPECT_EQ(host_.wait(*spawned->process), 7);
  }
}

TEST_F(WinHostTest, EnvironmentAdditionsAndFolderReachTheChild) {
  // The space and the accented letter check that the folder's name survives the conversion to wide
  // characters and back.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("ostrel-cwd \u00e9 " + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  runner::LaunchSpec spec = helper_spec({"env", "OSTREL_TEST_VALUE"});
  // Both names are the same variable to Windows, so the later addition must win, even when asked
  // for by the first spelling.
  spec.env = {{"OSTREL_TEST_VALUE", "first"}, {"Ostrel_Test_Value", "two words \u00e9"}};
  Started run = start(spec);
  ASSERT_TRUE(run.spawned.process);
  EXPECT_EQ(read_all(host_, *run.spawned.stdout_reader), "two words \u00e9\n");

  // The rest of the environment is inherited.
  spec = helper_spec({"env", "PATH"});
  // An addition is given here too, so that PATH is checked in an environment that was extended.
  spec.env = {{"OSTREL_TEST_VALUE", "x"}};
  run = start(spec);
  ASSERT_TRUE(run.spawned.process);
  EXPECT_EQ(read_all(host_, *run.spawned.stdout_reader), *host_.env_var("PATH") + "\n");

  spec = helper_spec({"cwd"});
  spec.cwd = base::from_wide(folder.wstring());
  run = start(spec);
  ASSERT_TRUE(run.spawned.process);
  EXPECT_EQ(read_all(host_, *run.spawned.stdout_reader), base::from_wide(folder.wstring()) + "\n");
  std::filesystem::remove(folder);
}

// The launch lines the pure tests check, run for real: what the user typed reaches the
// interpreter or the program with its quotes as written.
TEST_F(WinHostTest, LaunchLinesReachTheirInterpreterWithQuotesIntact) {
  const std::string helper = "\"" + helper_path() + "\"";
  struct Case {
    const char* shell;
    std::string command;
    std::string output;
  };
  // The first case has two lines, and both must run. In the second, the caret at the end of the
  // line joins it to the next, so cmd sees one command. The direct cases start the helper without
  // an interpreter, and the escaped quotes must arrive as say "hi" there as well.
  const Case kCases[] = {
      {"cmd", helper + " args \"two words\" \"say \\\"hi\\\"\" plain\r\n" + helper + " lines 1",
       "two words\nsay \"hi\"\nplain\nline 1\n"},
      {"cmd", helper + " args ^\n  \"continued line\"", "continued line\n"},
      {"direct", helper + " args \"two words\" \"say \\\"hi\\\"\" plain",
       "two words\nsay \"hi\"\nplain\n"},
      {"direct", helper + " env OSTREL_FROM_ENV", "from env line\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    catalogue::CommandDef def;
    def.shell = c.shell;
    def.command = c.command;
    // The definition holds its variables as text. The spaces around the equals sign and the outer
    // quotes are not part of the value, as the expected "from env line" shows.
    def.env = "OSTREL_FROM_ENV = \"from env line\"";
    auto spec = runner::build_launch(def, /*terminal=*/false, host_);
    ASSERT_TRUE(spec.has_value()) << spec.error().message;
    Started run = start(*spec);
    ASSERT_TRUE(run.spawned.process);
    EXPECT_EQ(read_all(host_, *run.spawned.stdout_reader), c.output);
    EXPECT_EQ(host_.wait(*run.spawned.process), 0);
  }
}

TEST_F(WinHostTest, DirectLaunchOfAMissingProgramIsNotFound) {
  catalogue::CommandDef def;
  def.shell = "direct";
  def.command = "ostrel-no-such-tool --port 8080";
  auto spec = runner::build_launch(def, /*terminal=*/false, host_);
  // Building the launch line succeeds for a program that does not exist; the error comes from
  // spawn().
  ASSERT_TRUE(spec.has_value()) << spec.error().message;
  auto spawned = host_.spawn(*spec, SpawnMode::captured);
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().code, base::ErrorCode::not_found);
  EXPECT_EQ(spawned.error().message, base::system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(WinHostTest, OstrelBridgeRunsAndQuitsAtTheEndOfItsInput) {
  // Captured runs read the null device, so the bridge sees the end of its input at once.
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() /
      ("ostrel-bridge-data-" + std::to_string(GetCurrentProcessId()));
  runner::LaunchSpec spec;
  spec.program =
      helper_path().substr(0, helper_path().find_last_of('\\') + 1) + "ostrel-bridge.exe";
  // Gives the bridge a folder of this test's own, which is removed at the end.
  spec.env = {{"OSTREL_DATA_DIR", base::from_wide(data.wstring())}};
  Started run = start(spec);
  ASSERT_TRUE(run.spawned.process);
  auto err = drain(host_, *run.spawned.stderr_reader);
  EXPECT_EQ(read_all(host_, *run.spawned.stdout_reader), "");
  EXPECT_EQ(err.get(), "");
  EXPECT_EQ(host_.wait(*run.spawned.process), 0);
  std::filesystem::remove_all(data);
}

TEST_F(WinHostTest, RunDetachedStartsTheToolWithoutWaiting) {
  const std::wstring name = L"ostrel-detached-" + std::to_wstring(GetCurrentProcessId());
  // The event must exist before the tool starts, as the helper finds it by name. run_detached()
  // returns nothing to wait on, so the event is the sign that the tool ran.
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  host_.run_detached(helper_path(), {"signal", base::from_wide(name)});
  EXPECT_EQ(WaitForSingleObject(event.get(), kGenerousMs), WAIT_OBJECT_0);
  host_.run_detached("ostrel-no-such-program", {});  // ignored
}

TEST_F(WinHostTest, ImageBaseNameOfLiveAndMissingProcesses) {
  // Tied to the file name of the test program: renaming that program means changing this line. A
  // pid without a process gives an empty name.
  EXPECT_EQ(host_.image_base_name(GetCurrentProcessId()), "winproc_tests.exe");
  EXPECT_EQ(host_.image_base_name(0xFFFFFFF0u), "");
}

TEST_F(WinHostTest, OemOutputIsDecoded) {
  Started run = start(helper_spec({"oem"}));
  ASSERT_TRUE(run.spawned.process);
  const std::string bytes = read_all(host_, *run.spawned.stdout_reader);
  // Holds where the OEM code page has these letters. Empty input gives nullopt and not an empty
  // string.
  EXPECT_EQ(host_.decode_oem(bytes), "Gr\u00fc\u00dfe, caf\u00e9");
  EXPECT_EQ(host_.decode_oem(""), std::nullopt);
}

TEST_F(WinHostTest, EnvironmentVariables) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_TEST_SET", L"caf\u00e9"));
  // Windows returns length 0 for an empty variable and for a missing one, and just the last error
  // tells them apart. The host must give "" for the first and nullopt for the second.
  ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_TEST_EMPTY", L""));
  // Half of a surrogate pair is not valid UTF-16 and has no UTF-8 form, so the variable reads as
  // nullopt although it is set.
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'\0'};
  ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_TEST_BROKEN", lone_surrogate));
  // Long enough to show a value cut off by a small fixed buffer.
  const std::wstring long_value(5000, L'x');
  ASSERT_TRUE(SetEnvironmentVariableW(L"OSTREL_TEST_LONG", long_value.c_str()));

  EXPECT_EQ(host_.env_var("OSTREL_TEST_SET"), "caf\u00e9");
  EXPECT_EQ(host_.env_var("ostrel_test_set"), "caf\u00e9");
  EXPECT_EQ(host_.env_var("OSTREL_TEST_EMPTY"), "");
  EXPECT_EQ(host_.env_var("OSTREL_TEST_BROKEN"), std::nullopt);
  EXPECT_EQ(host_.env_var("OSTREL_TEST_LONG"), std::string(5000, 'x'));
  EXPECT_EQ(host_.env_var("OSTREL_TEST_UNSET"), std::nullopt);
}

TEST_F(WinHostTest, IsDirectory) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  EXPECT_TRUE(host_.is_directory(base::from_wide(folder.wstring())));
  // An existing file, a missing folder and an empty path all give false.
  EXPECT_FALSE(host_.is_directory(helper_path()));
  EXPECT_FALSE(host_.is_directory("C:\\no\\such\\folder"));
  EXPECT_FALSE(host_.is_directory(""));
}

}  // namespace
}  // namespace ostrel::winproc

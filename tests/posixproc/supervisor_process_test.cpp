// The supervisor's real-process suite on the Linux host, with and without cgroups, and what goes
// wrong around a run only on Linux: a job helper that is stopped or killed, a line that never
// ends, a restart racing the run's own exit, an interpreter that does not exist; and what a run's
// exit means.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>

#include "fakes/supervisor_process_suite.h"
#include "posixproc/cgroup.h"
#include "posixproc/posix_host.h"
#include "posixproc/proc_tree.h"

namespace ostrel::posixproc {
namespace {

using fakes::SupervisorProcessSuite;

const std::string kBin = OSTREL_BIN_DIR;

std::unique_ptr<runner::ProcessHost> make_host(bool cgroups) {
  PosixHostOptions options;
  options.helper_path = kBin + "/ostrel-job";
  options.use_cgroups = cgroups;
  return std::make_unique<PosixHost>(options);
}

const fakes::HostFactory kFactories[] = {
    {"cgroup", [] { return make_host(true); }, kBin + "/ostrel-test-helper"},
    {"no_cgroup", [] { return make_host(false); }, kBin + "/ostrel-test-helper"},
};

// The explanation that follows a run's exit line, and the status's exitReason.
class ExitReasonTest : public SupervisorProcessSuite {
 protected:
  std::optional<std::string> reason_after(const std::string& id, const std::string& command,
                                          const std::string& exit_line) {
    define_command(id, command, "cmd");
    EXPECT_TRUE(supervisor_->start(id));
    wait_status(id, "failed");
    const std::vector<std::string> log = texts(id);
    auto at = std::find(log.begin(), log.end(), exit_line);
    EXPECT_NE(at, log.end()) << command;
    EXPECT_EQ(supervisor_->status(id)->exit_reason,
              at != log.end() && at + 1 != log.end() ? std::optional(*(at + 1)) : std::nullopt);
    return supervisor_->status(id)->exit_reason;
  }
};

TEST_P(ExitReasonTest, ShellCodesAndSignalsAreExplained) {
  EXPECT_EQ(reason_after("noexec", "/etc/passwd", "Exited with code 126"),
            "The program could not be run (permission denied or not an executable)");
  EXPECT_EQ(reason_after("missing", "no-such-program-of-ostrel", "Exited with code 127"),
            "The program was not found");
  EXPECT_EQ(reason_after("segv", "kill -SEGV $$", "Exited with code 139"),
            "Ended by signal SIGSEGV (segmentation fault)");
  EXPECT_EQ(reason_after("plain", "exit 3", "Exited with code 3"), std::nullopt);
}

TEST_P(ExitReasonTest, AKillFromOutsideIsNamed) {
  define_command("k", "exec sleep 600", "cmd");
  ASSERT_TRUE(supervisor_->start("k"));
  const std::uint32_t pid = supervisor_->status("k")->pid.value_or(0);
  ASSERT_GT(pid, 0u);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  wait_status("k", "failed");
  EXPECT_EQ(supervisor_->status("k")->exit_reason, "Ended by signal SIGKILL (killed)");
}

TEST_P(ExitReasonTest, AKillForLackOfMemoryInTheRunsCgroupSaysSo) {
  // The command caps its own cgroup's memory, then takes more than the cap.
  define_command("oom",
                 "d=$(awk '$9==\"cgroup2\"{print $5; exit}' /proc/self/mountinfo)"
                 "$(sed -n 's/^0:://p' /proc/self/cgroup); "
                 "[ -w \"$d/memory.max\" ] || exit 99; echo 32M > \"$d/memory.max\"; "
                 "echo 0 > \"$d/memory.swap.max\" 2>/dev/null; "
                 "dd if=/dev/zero of=/dev/null bs=256M count=1",
                 "cmd");
  ASSERT_TRUE(supervisor_->start("oom"));
  wait_status("oom", "failed");
  if (supervisor_->status("oom")->exit_code == 99)
    GTEST_SKIP() << "the run has no cgroup with a memory controller here";
  EXPECT_EQ(supervisor_->status("oom")->exit_reason, "Killed by the system: out of memory");
  EXPECT_EQ(texts("oom").back(), "Killed by the system: out of memory");
}

INSTANTIATE_TEST_SUITE_P(Linux, ExitReasonTest, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);

INSTANTIATE_TEST_SUITE_P(Linux, SupervisorProcessSuite, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);

using fakes::eventually;
using fakes::kPatience;
using runner::RunState;

class SupervisorFaults : public fakes::SupervisorProcessSuite {
 protected:
  // The job helper that holds the run: the command's parent.
  pid_t helper_of(std::uint32_t pid) {
    auto info = read_proc_info(static_cast<pid_t>(pid));
    EXPECT_TRUE(info.has_value());
    return info ? info->ppid : -1;
  }

  // Runs `call` on another thread while `helper` is stopped; true when it returned within the
  // suite's patience. Otherwise the helper is let go on, so that the call can end.
  static bool returns(pid_t helper, std::function<void()> call) {
    auto done = std::async(std::launch::async, std::move(call));
    const bool returned = done.wait_for(kPatience) == std::future_status::ready;
    if (!returned)
      ::kill(helper, SIGCONT);
    return returned;
  }
};

// A helper that does not answer (stopped, or busy killing a tree that will not die) holds up
// neither the stop nor anything else; the stop takes effect once the helper runs again.
TEST_P(SupervisorFaults, AStoppedHelperHoldsUpNoCall) {
  define("a", "sleep -1");
  define("b", "sleep -1");
  ASSERT_TRUE(supervisor_->start("a"));
  const pid_t helper = helper_of(*supervisor_->status("a")->pid);
  ASSERT_EQ(::kill(helper, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{helper};  // also when a check fails

  EXPECT_TRUE(returns(helper, [&] { supervisor_->stop("a"); }));
  EXPECT_EQ(supervisor_->status("a")->state, RunState::stopping);
  EXPECT_TRUE(returns(helper, [&] { EXPECT_TRUE(supervisor_->start("b")); }));
  EXPECT_TRUE(returns(helper, [&] { supervisor_->statuses(); }));
  EXPECT_TRUE(returns(helper, [&] { supervisor_->stop("b"); }));
  wait_status("b", "stopped");

  ASSERT_EQ(::kill(helper, SIGCONT), 0);
  wait_status("a", "stopped");
  EXPECT_EQ(texts("a").back(), "Stopped");
}

// Resident memory of this process.
std::size_t resident_bytes() {
  std::string status;
  read_small_file("/proc/self/status", status);
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

// A line that never ends is not held whole: neither 600 MB without a line feed nor a progress
// display that redraws with carriage returns and never ends its line.
TEST_P(SupervisorFaults, LinesThatNeverEndKeepTheCoreSmall) {
  if (GetParam().name == "no_cgroup")
    GTEST_SKIP() << "the output takes the same path on both";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a memory bound, not a race: too slow to measure under ThreadSanitizer";
#endif
  define("flat", "repeat 10000000 " + std::string(60, 'x') + " text \"\\nafter\\n\"");
  define("progress", "repeat 4000000 \"\\rprogress 99%\" text \"\\rdone\\n\"");
  const std::size_t before = resident_bytes();
  ASSERT_TRUE(supervisor_->start("flat"));
  ASSERT_TRUE(supervisor_->start("progress"));
  std::size_t peak = before;
  ASSERT_TRUE(eventually([&] {
    peak = std::max(peak, resident_bytes());
    auto flat = supervisor_->status("flat");
    auto progress = supervisor_->status("progress");
    return flat->state == RunState::exited && progress->state == RunState::exited;
  }));
  EXPECT_LT(peak - before, std::size_t{64} << 20);
  EXPECT_THAT(output("flat"),
              testing::ElementsAre(std::string(4000, 'x') + " \xE2\x80\xA6", "after"));
  EXPECT_THAT(output("progress"), testing::ElementsAre("done"));
}

// On Linux a program is executed only when its run is resumed; a script whose interpreter is
// missing fails there, and is recorded like every other start failure.
TEST_P(SupervisorFaults, AMissingInterpreterIsAStartFailureWithItsEndTime) {
  const std::string script = dir_.file("script");
  {
    std::ofstream out(script);
    out << "#!/nonexistent/interpreter\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  define_command("a", "\"" + script + "\"", "direct");
  const auto result = supervisor_->start("a");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "program not found: " + script);
  EXPECT_THAT(texts("a"), testing::ElementsAre("Failed to start: program not found: " + script));
  const auto status = supervisor_->status("a");
  EXPECT_EQ(status->state, RunState::failed);
  EXPECT_TRUE(status->ended_at.has_value());
  EXPECT_EQ(status->exit_code, std::nullopt);
}

// A job helper that is killed outright takes its tree with it: ostrel ends the tree itself, says
// so before the exit line, removes the run's cgroup, and a keep-alive command comes back once,
// after the old tree is gone.
TEST_P(SupervisorFaults, AKilledHelperTakesItsTreeWithIt) {
  const std::string pid_file = dir_.file("child.pid");
  define("a", "spawn-child -1 " + pid_file + " lines 1 sleep -1", /*keep_alive=*/true);
  ASSERT_TRUE(supervisor_->start("a"));
  const auto first = static_cast<pid_t>(*supervisor_->status("a")->pid);
  const auto child = static_cast<pid_t>(fakes::wait_for_pid(pid_file));
  const pid_t helper = helper_of(static_cast<std::uint32_t>(first));
  const std::optional<std::string>& parent = static_cast<PosixHost&>(*host_).cgroup_parent();
  const std::string cgroup = parent ? *parent + "/" + run_cgroup_name(::getpid(), helper) : "";
  if (parent) {
    ASSERT_TRUE(std::filesystem::exists(cgroup));
  }
  ASSERT_TRUE(eventually([&] { return output("a").size() == 1; }));

  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  std::size_t at = wait_status("a", "restarting");
  // Read now: the restart comes 2 s later, while the reaping below may take a while under load.
  const auto ended = texts("a");
  // The restart waits for the old tree: by now nothing of it runs, and its cgroup is gone.
  for (pid_t pid : {first, child}) {
    auto info = read_proc_info(pid);
    EXPECT_TRUE(!info || info->state == 'Z' || info->state == 'X') << "pid " << pid << " lives";
  }
  EXPECT_TRUE(eventually([&] { return !read_proc_info(first) && !read_proc_info(child); }))
      << "not reaped:" << [&] {
           std::string left;
           for (pid_t pid : {first, child}) {
             if (auto info = read_proc_info(pid))
               left += " " + std::to_string(pid) + " (" + info->state + ", parent " +
                       std::to_string(info->ppid) + ")";
           }
           return left;
         }();
  if (parent) {
    EXPECT_FALSE(std::filesystem::exists(cgroup));
  }
  ASSERT_GE(ended.size(), 3u);
  EXPECT_THAT(std::vector(ended.end() - 3, ended.end()),
              testing::ElementsAre("The job helper ended unexpectedly", "Exited with code ?",
                                   "Restarting in 2s"));
  EXPECT_EQ(supervisor_->status("a")->exit_code, std::nullopt);

  // It comes back once, as a new run, and the old run's lines stop at its exit line.
  wait_status("a", "running", at);
  const std::uint32_t second = *supervisor_->status("a")->pid;
  EXPECT_NE(second, static_cast<std::uint32_t>(first));
  ASSERT_TRUE(eventually([&] { return output("a").size() == 2; }));
  const auto log = texts("a");
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& t) { return t.starts_with("Started "); }),
            2);
  EXPECT_EQ(supervisor_->status("a")->restarts, 1u);
}

INSTANTIATE_TEST_SUITE_P(Linux, SupervisorFaults, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::posixproc

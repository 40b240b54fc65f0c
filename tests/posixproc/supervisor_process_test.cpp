// The supervisor's real-process suite on the Linux host, with and without cgroups, and what goes
// wrong around a run only on Linux: a job helper that is stopped or killed, a line that never
// ends, a restart racing the run's own exit, an interpreter that does not exist.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "fakes/supervisor_process_suite.h"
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

INSTANTIATE_TEST_SUITE_P(Linux, SupervisorFaults, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::posixproc

/*
 * Checks the Linux process host against real processes, by way of the helper programs built next
 * to the tests. The shared suites and the PosixJobTest cases run once per entry of kFactories,
 * while the plain TEST cases build a host themselves or call a lookup or parsing function
 * directly. A typical case starts ostrel-test-helper through the fixture, learns pids from files
 * that the helper writes, and judges the outcome by /proc, the captured streams and the exit code.
 * Ends of processes are asynchronous, so such checks poll with eventually. Several cases change
 * state of the whole test process, such as environment variables, signal dispositions or injected
 * faults, so the order of change, spawn and restore matters.
 */
#include "posixproc/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/scope_exit.h"
#include "base/unique_fd.h"
#include "fakes/process_host_suite.h"
#include "fakes/tree_usage_suite.h"
#include "posixproc/cgroup.h"
#include "posixproc/proc_tree.h"
#include "posixproc/sys.h"
#include "posixproc/terminal.h"
#include "runner/launch_line.h"

extern char** environ;

namespace ostrel::posixproc {
namespace {

using fakes::eventually;
using fakes::HostFactory;
using fakes::ProcessHostSuite;
using fakes::TreeUsageSuite;
using fakes::wait_for_file;
using runner::SpawnMode;

// Must stay above kTestHelper and kFactories: they are built from it during static initialisation,
// which runs from top to bottom within a file.
const std::string kBin = OSTREL_BIN_DIR;
const std::string kTestHelper = kBin + "/ostrel-test-helper";

std::unique_ptr<runner::ProcessHost> make_host(bool cgroups,
                                               const std::string& helper = kBin + "/ostrel-job") {
  PosixHostOptions options;
  options.helper_path = helper;
  options.use_cgroups = cgroups;
  return std::make_unique<PosixHost>(options);
}

// The names carry meaning: PosixJobTest::cgroup_path() looks for the prefix "cgroup", so "cgroup"
// and "cgroup_by_move" take the cgroup branches of the tests and "no_cgroup" does not. A new entry
// needs a name that fits this rule.
const HostFactory kFactories[] = {
    {"cgroup", [] { return make_host(true); }, kTestHelper},
    {"no_cgroup", [] { return make_host(false); }, kTestHelper},
    // Where clone3 is refused, the command is moved into its cgroup after the fork.
    {"cgroup_by_move", [] { return make_host(true, kBin + "/ostrel-job-no-clone3"); }, kTestHelper},
};

INSTANTIATE_TEST_SUITE_P(Linux, ProcessHostSuite, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);
INSTANTIATE_TEST_SUITE_P(Linux, TreeUsageSuite, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);

// Gone, or ended and waiting to be reaped.
bool ended(pid_t pid) {
  // A process without readable info counts as gone. Counting zombies as ended lets a test see a
  // death before anyone has reaped it; where reaping itself matters, tests look at our_children()
  // or read_proc_info() instead.
  auto info = read_proc_info(pid);
  return !info || info->state == 'Z' || info->state == 'X';
}

// Blocks until the helper has written the file, so it also serves as a signal that the process is
// up. std::stol throws on text that does not begin with a number, so a bad file cannot turn into
// pid 0, which kill() would take as our whole process group.
pid_t pid_in(const std::string& file) {
  return static_cast<pid_t>(std::stol(wait_for_file(file)));
}

// The cgroup v2 entry has the form "0::/some/path"; dropping three characters leaves "/some/path"
// with its leading slash, which the callers rely on when they split at the last '/'.
std::string cgroup_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("0::"))
      return line.substr(3);
  // Reached when the process is gone or has no v2 entry.
  return {};
}

// The Linux job on both of its paths.
class PosixJobTest : public fakes::ProcessHostSuite {
 protected:
  // The cast holds because make_host, which builds a PosixHost, is behind each entry of
  // kFactories.
  PosixHost& posix() { return static_cast<PosixHost&>(*host_); }
  bool cgroup_path() const { return GetParam().name.starts_with("cgroup"); }
  // The base set-up comes first, as posix() needs host_. A skip raised here keeps the test body
  // from running, so the tests may dereference cgroup_parent() on the cgroup paths.
  void SetUp() override {
    ProcessHostSuite::SetUp();
    if (cgroup_path() && !posix().cgroup_parent())
      GTEST_SKIP() << "no writable cgroup v2 subtree here";
  }

  // Points TERMINAL at a stand-in emulator that runs what follows "-e" in place.
  void use_fake_terminal() {
    std::string emulator = dir_.file("fake-terminal");
    {
      // The inner scope closes the script before anything runs it: Linux refuses to execute a file
      // that is still open for writing (ETXTBSY).
      std::ofstream out(emulator);
      // Called as "fake-terminal -e cmd arg", the script shifts "-e" away and execs "cmd arg".
      // Through exec the command keeps the emulator's pid, and its exit code is the emulator's.
      out << "#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n";
    }
    // A file made by ofstream has no execute permission, so it has to be added before the script
    // can act as a program.
    std::filesystem::permissions(emulator, std::filesystem::perms::owner_all);
    ::setenv("TERMINAL", emulator.c_str(), 1);
  }
};

INSTANTIATE_TEST_SUITE_P(Linux, PosixJobTest, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);

TEST_P(PosixJobTest, DoubleForkedSetsidDescendantsAreInTheJob) {
  std::string pid_file = dir_.file("daemon");
  Run run = start({"daemonise", "-1", pid_file, "exit", "0"});
  EXPECT_EQ(host_->wait(run.process()), 0);
  pid_t daemon = pid_in(pid_file);
  // The command has already been waited for, so the list must hold the daemon alone, although that
  // has left both its parent and its session.
  std::vector<std::uint32_t> ids = host_->job_process_ids(*run.job);
  EXPECT_EQ(ids, std::vector<std::uint32_t>{static_cast<std::uint32_t>(daemon)});
  EXPECT_TRUE(host_->terminate_job(*run.job));
  EXPECT_TRUE(eventually([&] { return ended(daemon); }));
  EXPECT_TRUE(job_empties(*run.job));
}

TEST_P(PosixJobTest, TheTreeDiesWithItsHolderKilledBySigkill) {
  std::string ready = dir_.file("ready");
  std::string own = dir_.file("own");
  std::string child = dir_.file("child");
  std::string daemon = dir_.file("daemon");
  // The first three strings are for the holder: its program, the mode and the file it reports
  // ready in. From kTestHelper on, it is the command line that the holder is to run, which
  // produces three processes: the command, a child and a daemon.
  std::vector<std::string> args{kBin + "/ostrel-job-holder",
                                cgroup_path() ? "cgroup" : "no-cgroup",
                                ready,
                                kTestHelper,
                                "spawn-child",
                                "-1",
                                child,
                                "daemonise",
                                "-1",
                                daemon,
                                "pid",
                                own,
                                "sleep",
                                "-1"};
  // These pointers lead into the strings of args, so args must neither change nor go away before
  // the spawn.
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t holder = -1;
  ASSERT_EQ(::posix_spawn(&holder, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Waiting for all three pid files makes sure that the whole tree exists before the holder is
  // killed.
  std::vector<pid_t> tree{pid_in(own), pid_in(child), pid_in(daemon)};
  wait_for_file(ready);
  // Without this check, a tree that had died early by itself would pass the test.
  for (pid_t pid : tree)
    EXPECT_FALSE(ended(pid));

  // SIGKILL cannot be caught, so the holder gets no chance to clean up; the tree has to end
  // through what outlives the holder.
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  for (pid_t pid : tree) {
    SCOPED_TRACE(pid);
    EXPECT_TRUE(eventually([&] { return ended(pid); }));
  }
  // This process is a subreaper too (it made a host): the holder's helper, orphaned, ends as its
  // child.
  EXPECT_TRUE(eventually([] {
    // A zombie child is reaped without setting left, while a living child keeps the poll going.
    // This test therefore must not start a run through host_, whose spare helper would stay alive
    // as our child.
    bool left = false;
    for (const ProcInfo& p : read_all_procs()) {
      if (p.ppid == ::getpid() && p.state == 'Z')
        ::waitpid(p.pid, nullptr, 0);
      else
        left = left || p.ppid == ::getpid();
    }
    return !left;
  }));
}

// Our children, zombies included.
std::vector<pid_t> our_children() {
  std::vector<pid_t> mine;
  for (const ProcInfo& p : read_all_procs())
    if (p.ppid == ::getpid())
      mine.push_back(p.pid);
  return mine;
}

TEST_P(PosixJobTest, HelpersAreReapedOnceLetGo) {
  std::vector<pid_t> helpers;
  for (int i = 0; i < 5; ++i) {
    // The run is let go at the end of each pass, so its helper has to end while the command would
    // still be sleeping. The helper's pid is noted before that.
    Run run = start({"spawn-child", "-1", "-", "sleep", "-1"});
    helpers.push_back(static_cast<pid_t>(posix().helper_pid(run.process())));
  }
  // Zombies are among our_children(), so a count of zero means that the helpers were reaped and
  // not merely that they ended.
  auto left = [&] {
    std::size_t n = 0;
    for (pid_t pid : our_children())
      n += std::count(helpers.begin(), helpers.end(), pid);
    return n;
  };
  EXPECT_TRUE(eventually([&] { return left() == 0; })) << left() << " helpers left";
  // What is left is the host's spare, which goes with the host. It is made in the background: its
  // process can be there before the host holds it.
  EXPECT_TRUE(eventually([&] { return our_children().size() == 1; })) << our_children().size();
  EXPECT_TRUE(eventually([&] { return posix().spare_helper_pid().has_value(); }));
  // Destroys the host early to see its spare go. posix() must not be used after this.
  host_.reset();
  EXPECT_TRUE(eventually([] { return our_children().empty(); }))
      << our_children().size() << " children left";
}

// The spare helper the host holds ready for the next start (made in the background after a
// resume): a child of ours.
std::optional<pid_t> ready_spare(PosixHost& host) {
  // Stays empty if no spare appears in time. That is only recorded as a failed expectation here,
  // so callers assert on the result before they dereference it.
  std::optional<pid_t> spare;
  EXPECT_TRUE(eventually([&] {
    if (std::optional<std::uint32_t> pid = host.spare_helper_pid())
      spare = static_cast<pid_t>(*pid);
    return spare.has_value();
  }));
  if (spare) {
    // The default ProcInfo lets a spare that vanished fail the comparison instead of throwing.
    EXPECT_EQ(read_proc_info(*spare).value_or(ProcInfo{}).ppid, ::getpid());
  }
  return spare;
}

TEST_P(PosixJobTest, TheNextStartTakesTheSpareHelper) {
  Run first = start({"exit", "0"});
  std::optional<pid_t> spare = ready_spare(posix());
  ASSERT_TRUE(spare);
  // The spare was made after the first run, so it has to be another process than that run's
  // helper.
  EXPECT_NE(*spare, static_cast<pid_t>(posix().helper_pid(first.process())));
  // On the cgroup_by_move path the process begins as ostrel-job-no-clone3 and turns into
  // ostrel-job through execv under the same pid, so the name may need a moment to settle.
  EXPECT_TRUE(eventually([&] { return exe_base_name(*spare) == "ostrel-job"; }));

  // Everything of the run reaches the command through the order: arguments, environment,
  // folder, the three streams, and for the cgroup path its cgroup.
  const std::string go = dir_.file("go");
  // The command writes its pid and then waits for the go file, which keeps it alive while its
  // cgroup is read from /proc. Its output before that fits easily into the pipes, so it gets this
  // far with nobody reading.
  runner::LaunchSpec spec =
      helper_spec({"env", "OSTREL_TEST_A", "cwd", "err-lines", "1", "list-fds", "pid",
                   dir_.file("pid"), "wait-file", go, "exit", "3"});
  spec.env = {{"OSTREL_TEST_A", "from the order"}};
  auto spawned = host_->spawn(spec, SpawnMode::captured);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  EXPECT_EQ(static_cast<pid_t>(posix().helper_pid(*spawned->process)), *spare);
  // A captured run does not execute its command before resume, so waiting for the pid file any
  // earlier would never succeed.
  ASSERT_TRUE(host_->resume(*spawned->process));
  const pid_t command = pid_in(dir_.file("pid"));
  if (cgroup_path()) {
    // The cgroup is named after our pid and the helper's pid, so finding the spare's pid in the
    // name shows that the command landed in the cgroup that the spare had prepared.
    EXPECT_NE(cgroup_of(command).find(run_cgroup_name(::getpid(), *spare)), std::string::npos)
        << cgroup_of(command);
  }
  // Braces make this a temporary that creates the empty file and closes it at once; with
  // parentheses it would declare a new variable named go.
  std::ofstream{go};
  std::string err;
  // Both streams are drained at the same time: read one after the other, a command that filled the
  // second pipe would block and never close the first.
  std::thread err_reader([&] { err = read_all(*spawned->stderr_reader); });
  // One line for each of env, cwd and list-fds. The folder is made canonical because the command
  // reports its working directory with symbolic links resolved.
  EXPECT_EQ(read_all(*spawned->stdout_reader),
            "from the order\n" + std::filesystem::canonical(dir_.path()).string() + "\nnone\n");
  err_reader.join();
  EXPECT_EQ(err, "error 1\n");
  EXPECT_EQ(host_->wait(*spawned->process), 3);
}

TEST_P(PosixJobTest, AHandOffLeavesTheSpareToTheNextRun) {
  // The spare has made its cgroup and forked into it already: a hand-off, which must outlive
  // every job, gets a helper of its own.
  Run first = start({"exit", "0"});
  std::optional<pid_t> spare = ready_spare(posix());
  ASSERT_TRUE(spare);
  EXPECT_NE(*spare, static_cast<pid_t>(posix().helper_pid(first.process())));
  const std::string detached = dir_.file("detached");
  host_->run_detached(GetParam().test_helper, {"pid", detached, "sleep", "-1"});
  const pid_t pid = pid_in(detached);
  // The parent of the detached process is the helper that looks after it.
  const pid_t keeper = read_proc_info(pid).value_or(ProcInfo{}).ppid;
  EXPECT_NE(keeper, *spare);
  EXPECT_EQ(cgroup_of(pid).find(run_cgroup_name(::getpid(), *spare)), std::string::npos);
  ::kill(pid, SIGKILL);

  // The hand-off must have left the spare in place, so this start finds the same one that was
  // ready before.
  Run next = start({"exit", "5"});
  EXPECT_EQ(static_cast<pid_t>(posix().helper_pid(next.process())), *spare);
  EXPECT_EQ(host_->wait(next.process()), 5);
}

TEST_P(PosixJobTest, ASpareKilledByHandIsReapedWithItsChildWithoutWaitingForTheNextStart) {
  Run first = start({"exit", "0"});
  std::optional<pid_t> spare = ready_spare(posix());
  ASSERT_TRUE(spare);
  // The command's side, which the spare forks ahead, dies with it and becomes our child.
  std::vector<pid_t> forked;
  // The spare's pid can be known before it has forked, hence the polling. The assignment inside
  // the condition keeps the list that ended the wait.
  ASSERT_TRUE(eventually([&] { return !(forked = descendants_of(*spare)).empty(); }));
  ASSERT_EQ(forked.size(), 1u);
  ASSERT_EQ(::kill(*spare, SIGKILL), 0);
  // No zombie of either stays, and the spare is no longer offered to the next start.
  for (pid_t pid : {*spare, forked[0]}) {
    // Looks for the pid among our children rather than calling ended(), which would already be
    // content with a zombie.
    EXPECT_TRUE(eventually([&] {
      const std::vector<pid_t> children = our_children();
      return std::ranges::find(children, pid) == children.end();
    })) << pid
        << " is still a child of ours";
  }
  // No run has been resumed since the kill, so no new spare is expected to have taken its place.
  EXPECT_EQ(posix().spare_helper_pid(), std::nullopt);
}

TEST_P(PosixJobTest, ASpareThatDiedOrAnOrderTooLongStartsAHelperOfTheRunsOwn) {
  Run first = start({"exit", "0"});
  std::optional<pid_t> spare = ready_spare(posix());
  ASSERT_TRUE(spare);
  EXPECT_NE(*spare, static_cast<pid_t>(posix().helper_pid(first.process())));
  ASSERT_EQ(::kill(*spare, SIGKILL), 0);
  // Also true while the dead spare is still a zombie, so the next start may come before or after
  // the host has noticed the death and has to cope with both.
  ASSERT_TRUE(eventually([&] { return ended(*spare); }));
  Run second = start({"lines", "1", "exit", "4"});
  const auto second_helper = static_cast<pid_t>(posix().helper_pid(second.process()));
  EXPECT_NE(second_helper, *spare);
  EXPECT_EQ(read_all(*second.spawned.stdout_reader), "line 1\n");
  EXPECT_EQ(host_->wait(second.process()), 4);

  // An environment larger than an order can carry: the spare is passed over.
  spare = ready_spare(posix());
  ASSERT_TRUE(spare);
  runner::LaunchSpec spec = helper_spec({"env", "OSTREL_TEST_LONG", "exit", "0"});
  // That is 102400 bytes: too long for an order, yet below the 131072 bytes that Linux accepts for
  // a single environment string with 4 KiB pages, so the command itself can still be executed.
  const std::string long_value(100 * 1024, 'x');
  spec.env = {{"OSTREL_TEST_LONG", long_value}};
  auto spawned = host_->spawn(spec, SpawnMode::captured);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  EXPECT_NE(static_cast<pid_t>(posix().helper_pid(*spawned->process)), *spare);
  ASSERT_TRUE(host_->resume(*spawned->process));
  // The output is larger than a pipe's default capacity of 65536 bytes, so it has to be read
  // before the wait; the other way round, command and test would wait for each other.
  EXPECT_EQ(read_all(*spawned->stdout_reader), long_value + "\n");
  EXPECT_EQ(host_->wait(*spawned->process), 0);
}

TEST_P(PosixJobTest, TerminateJobCatchesAProcessThatKeepsForking) {
  Run run = start({"fork-chain"});
  EXPECT_EQ(host_->wait(run.process()), 0);  // the first link exits at once
  // The command has ended, but its chain lives on under ever new pids. Killing the pids of one
  // listing could miss a link forked in the meantime, so the job has to be emptied as a whole.
  EXPECT_TRUE(host_->terminate_job(*run.job));
  EXPECT_TRUE(job_empties(*run.job));
}

TEST_P(PosixJobTest, ManyRunsAtOnceKeepTheirOwnStreamsAndCodes) {
  constexpr int kThreads = 6;
  constexpr int kRunsEach = 5;
  std::string expected_out;
  for (int i = 1; i <= 200; ++i)
    expected_out += "line " + std::to_string(i) + "\n";
  // From the first thread until the joins, only EXPECT is used: an ASSERT would return from the
  // test and destroy joinable threads, which calls std::terminate.
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRunsEach; ++r) {
        // Gives each run a code of its own, so a mix-up between runs shows: thread 2, run 3 exits
        // with 23. The highest is 5 * 10 + 4 = 54, well within the 255 that an exit status can
        // hold; more than ten runs per thread would make codes collide.
        int code = t * 10 + r;
        auto spawned = host_->spawn(
            helper_spec({"lines", "200", "err-lines", "3", "exit", std::to_string(code)}),
            SpawnMode::captured);
        // A failure in a thread just leaves good short of 6 * 5 = 30, which the last check
        // reports.
        if (!spawned || !host_->resume(*spawned->process))
          continue;
        std::string err;
        std::thread err_reader([&] { err = read_all(*spawned->stderr_reader); });
        std::string out = read_all(*spawned->stdout_reader);
        err_reader.join();
        if (out == expected_out && err == "error 1\nerror 2\nerror 3\n" &&
            host_->wait(*spawned->process) == code)
          ++good;
      }
    });
  }
  // Meanwhile one run is waited on by one thread while another lists and ends its job.
  Run run = start({"spawn-child", "-1", "-", "sleep", "-1"});
  // Written by the waiter thread and read only after its join, so it needs no lock.
  std::optional<std::int32_t> code;
  std::thread waiter([&] { code = host_->wait(run.process()); });
  // The two are the command and the child it spawned. Waiting for both first makes the repeated
  // listings below exact.
  EXPECT_TRUE(eventually([&] { return host_->job_process_ids(*run.job).size() == 2; }));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(host_->job_process_ids(*run.job).size(), 2u);
  // Ending the job is what lets the waiter return, so it must come before the join.
  EXPECT_TRUE(host_->terminate_job(*run.job));
  waiter.join();
  EXPECT_EQ(code, 128 + SIGKILL);
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(good, kThreads * kRunsEach);
}

TEST_P(PosixJobTest, KilledCommandsExitWith128PlusTheSignal) {
  Run run = start({"sleep", "-1"});
  host_->kill(run.process());
  // SIGKILL is 9, so the code is 137, as a shell would report it.
  EXPECT_EQ(host_->wait(run.process()), 128 + SIGKILL);
}

TEST_P(PosixJobTest, WaitAndKillNeverReachAReusedPid) {
  // Make the kernel hand the ended child's pid to an unrelated process, then kill the run.
  Run run = start({"exit", "0"});
  // Read while the run is fresh; this is the number that the kernel is made to give out again
  // below.
  pid_t old_pid = static_cast<pid_t>(host_->process_id(run.process()));
  EXPECT_EQ(host_->wait(run.process()), 0);
  // An unreaped process keeps its pid occupied, so the pid can be reused only once the job is
  // empty.
  ASSERT_TRUE(job_empties(*run.job));

  // The pid counter is the whole machine's: put it back afterwards, or every process started
  // from now on (other tests' too) would be given a pid that has only just been freed.
  long counter = 0;
  {
    std::ifstream in("/proc/sys/kernel/ns_last_pid");
    in >> counter;
  }
  auto restore_counter = [&] {
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << counter << std::flush;
  };
  pid_t stranger = -1;
  base::ScopeExit end_stranger([&] {  // on the skips too
    if (stranger > 0) {
      ::kill(stranger, SIGKILL);
      ::waitpid(stranger, nullptr, 0);
    }
  });
  // Other processes on the machine draw from the same counter and can take the pid between the
  // write and the spawn, so the choice is tried up to 20 times.
  for (int attempt = 0; attempt < 20 && stranger != old_pid; ++attempt) {
    if (stranger > 0) {
      ::kill(stranger, SIGKILL);
      ::waitpid(stranger, nullptr, 0);
      // Marks the miss as already reaped, so that the scope exit does not signal a pid that may
      // belong to someone else by then.
      stranger = -1;
    }
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    if (!last)
      GTEST_SKIP() << "cannot choose the next pid here (needs root)";
    // The kernel starts its search one above this value: for old_pid 4200, writing 4199 makes 4200
    // the next pid if it is free. The flush forces the write to happen now, so that a refusal
    // shows in the stream state checked next.
    last << old_pid - 1 << std::flush;
    if (!last)
      GTEST_SKIP() << "cannot choose the next pid here";
    last.close();
    char* argv[] = {const_cast<char*>(kTestHelper.c_str()), const_cast<char*>("sleep"),
                    const_cast<char*>("-1"), nullptr};
    ASSERT_EQ(::posix_spawn(&stranger, argv[0], nullptr, nullptr, argv, environ), 0);
    // Done after each attempt and not only at the end, so the counter is off for as short a time
    // as possible.
    restore_counter();
  }
  if (stranger != old_pid)
    GTEST_SKIP() << "another process took the pid first";

  // The run is over but its old pid now belongs to stranger. A kill by bare number would hit that
  // process; wait must still give the code it gave before.
  host_->kill(run.process());
  EXPECT_EQ(host_->wait(run.process()), 0);
  EXPECT_TRUE(host_->terminate_job(*run.job));
  run = {};
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, and the child's pid if it has
  // ended.
  EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0) << "the unrelated process was signalled";
}

TEST_P(PosixJobTest, EachRunHasItsOwnCgroupOnlyOnTheCgroupPath) {
  Run run = start({"sleep", "-1"});
  pid_t pid = static_cast<pid_t>(host_->process_id(run.process()));
  std::string own = cgroup_of(::getpid());
  std::string theirs = cgroup_of(pid);
  if (!cgroup_path()) {
    // Without cgroups of its own, the command stays in the cgroup inherited from this process.
    EXPECT_EQ(theirs, own);
    return;
  }
  ASSERT_NE(theirs, own);
  // /proc gives the path from the root of the cgroup tree, while cgroup_parent() is a folder in
  // the file system. Only the last part is taken over: "/a/b/run" adds "/run".
  std::string dir = *posix().cgroup_parent() + theirs.substr(theirs.rfind('/'));
  // The second pid in the name is the helper's, found here as the parent of the command.
  EXPECT_NE(theirs.find("/" + run_cgroup_name(::getpid(), read_proc_info(pid).value().ppid)),
            std::string::npos)
      << theirs;
  EXPECT_TRUE(std::filesystem::exists(dir)) << dir;
  run = {};  // the helper removes the cgroup before it exits
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(dir); })) << dir;
}

TEST_P(PosixJobTest, TheCommandInheritsNoDescriptorsBeyondItsStreams) {
  // Opened without close-on-exec, as a careless library might.
  base::UniqueFd leaky(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaky);
  Run run = start({"list-fds"});
  EXPECT_EQ(read_all(*run.spawned.stdout_reader), "none\n");
  EXPECT_EQ(host_->wait(run.process()), 0);
}

// What ostrel ignores the command must not: a signal of its own, and a real-time one that some
// C libraries keep for themselves and refuse to reset. Both from a helper of the run's own and
// from the spare the first run leaves behind.
TEST_P(PosixJobTest, TheCommandStartsWithNoSignalIgnoredOrBlocked) {
  // An ignored signal stays ignored across exec, unlike one with a handler, so ignoring these in
  // the test process would reach the command unless they are reset on the way.
  const int kSignals[] = {SIGUSR1, SIGRTMIN};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before[2]{};
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(::sigaction(kSignals[i], &ignore, &before[i]), 0);
  // Dispositions belong to the whole process, so they are put back even when an assertion leaves
  // the test early.
  base::ScopeExit restore([&] {
    for (int i = 0; i < 2; ++i)
      ::sigaction(kSignals[i], &before[i], nullptr);
  });
  // The first pass starts a helper of its own; the second can take the spare left by the first.
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    Run run = start({"signals"});
    // Each mask has 16 hex digits for 64 signals, with signal n at bit n - 1. If SIGUSR1, which is
    // 10 on x86-64, were still ignored, SigIgn would end in 0200.
    EXPECT_EQ(read_all(*run.spawned.stdout_reader),
              "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    EXPECT_EQ(host_->wait(run.process()), 0);
  }
}

// A program that writes line by line is read in chunks: a read that found little makes the next
// wait a moment for more, rather than costing a wake-up and a read per line.
TEST_P(PosixJobTest, LinesWrittenOneByOneAreReadManyAtATime) {
  constexpr int kLines = 20'000;
  Run run = start({"lines", std::to_string(kLines)});
  std::string out;
  std::vector<char> buffer(64 * 1024);
  int reads = 0;
  for (;;) {
    auto n = host_->read(*run.spawned.stdout_reader, buffer);
    // An interrupted read has delivered nothing and is simply tried again, without counting it. A
    // length of zero is the end of the stream.
    if (!n && n.error().code == base::ErrorCode::interrupted)
      continue;
    ASSERT_TRUE(n.has_value());
    if (*n == 0)
      break;
    out.append(buffer.data(), *n);
    ++reads;
  }
  EXPECT_TRUE(out.starts_with("line 1\nline 2\n"));
  EXPECT_TRUE(out.ends_with("\nline 20000\n"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kLines);
  // Fewer than 1000 reads for 20000 lines, so more than 20 lines per read on average. The whole
  // output is 208894 bytes, so the 64 KiB buffer would allow as few as four; one read per line
  // would be 20000.
  EXPECT_LT(reads, kLines / 20);
  EXPECT_EQ(host_->wait(run.process()), 0);
}

TEST_P(PosixJobTest, AnExecThatFailsAfterThePreCheckFailsResume) {
  std::string script = dir_.file("script");
  {
    std::ofstream out(script);
    out << "#!/nonexistent/interpreter\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  runner::LaunchSpec spec = helper_spec({});
  spec.program = script;
  // The script exists and is executable, so spawn accepts it. That its interpreter is missing
  // shows only when the kernel executes it, which happens at resume.
  auto spawned = host_->spawn(spec, SpawnMode::captured);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  // The kernel's ENOENT for the missing interpreter, with the system's text.
  const auto resumed = host_->resume(*spawned->process);
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().code, base::ErrorCode::not_found);
  EXPECT_EQ(resumed.error().message, "No such file or directory (os error 2)");
  host_->kill(*spawned->process);
  // The command never ran, but a wait after the failed resume still has to return a value instead
  // of none.
  EXPECT_TRUE(host_->wait(*spawned->process).has_value());
}

TEST_P(PosixJobTest, AFolderThatCannotBeEnteredIsAnOtherError) {
  runner::LaunchSpec spec = helper_spec({"exit", "0"});
  spec.cwd = dir_.file("missing");
  auto spawned = host_->spawn(spec, SpawnMode::captured);
  ASSERT_FALSE(spawned.has_value());
  // The cause is ENOENT here too, but not_found would suggest that the program is missing; the
  // message names the folder instead.
  EXPECT_EQ(spawned.error().code, base::ErrorCode::other);
  EXPECT_EQ(spawned.error().message, spec.cwd + ": No such file or directory (os error 2)");
}

TEST_P(PosixJobTest, WaitGivesNoneWhenTheHelperIsKilled) {
  Run run = start({"sleep", "-1"});
  pid_t child = static_cast<pid_t>(host_->process_id(run.process()));
  pid_t helper = read_proc_info(child).value().ppid;
  // Guards the next line: if the command were a direct child of ours, the kill would hit the test
  // process itself.
  ASSERT_NE(helper, ::getpid());
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  // The helper is the command's parent and so the one that can collect its exit status. With the
  // helper gone the code is lost, and none is returned rather than an invented one.
  EXPECT_EQ(host_->wait(run.process()), std::nullopt);
  ::kill(child, SIGKILL);
}

TEST_P(PosixJobTest, TerminalRunsStartInTheEmulatorInsideTheJob) {
  use_fake_terminal();
  std::string daemon = dir_.file("daemon");
  // TERMINAL has to be set until the spawn has looked up the emulator; it is removed right
  // afterwards so that it does not affect later tests.
  Run run = start({"daemonise", "-1", daemon, "exit", "5"}, true, SpawnMode::terminal_supervised);
  ::unsetenv("TERMINAL");
  EXPECT_FALSE(run.spawned.stdout_reader);
  EXPECT_EQ(host_->wait(run.process()), 5);
  pid_t pid = pid_in(daemon);
  // The emulator and the command are gone by now. That the daemon is still listed shows that what
  // a terminal run starts belongs to the job as well.
  EXPECT_EQ(host_->job_process_ids(*run.job),
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(pid)});
  run = {};
  EXPECT_TRUE(eventually([&] { return ended(pid); }));
}

TEST_P(PosixJobTest, WithoutAJobKillTreeEndsThePidAndItsDescendants) {
  std::string child_file = dir_.file("child");
  auto spawned = host_->spawn(helper_spec({"spawn-child", "-1", child_file, "sleep", "-1"}),
                              SpawnMode::captured);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  ASSERT_TRUE(host_->resume(*spawned->process));
  pid_t child = pid_in(child_file);
  // Without a job there is only the pid to go by, and the tree has to be found from there. The
  // child's pid was read first, so the child certainly exists when the kill comes.
  host_->kill_tree(nullptr, host_->process_id(*spawned->process));
  EXPECT_EQ(host_->wait(*spawned->process), 128 + SIGKILL);
  EXPECT_TRUE(eventually([&] { return ended(child); }));
}

TEST_P(PosixJobTest, HandedOffAndDetachedProcessesOutliveTheirHandles) {
  use_fake_terminal();
  std::string handed = dir_.file("handed-off");
  {
    // Not suspended: it runs without resume, and letting go does not stop it.
    auto spawned =
        host_->spawn(helper_spec({"pid", handed, "sleep", "-1"}), SpawnMode::console_handoff);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  }
  ::unsetenv("TERMINAL");
  std::string detached = dir_.file("detached");
  host_->run_detached(GetParam().test_helper, {"pid", detached, "sleep", "-1"});
  for (const std::string& file : {handed, detached}) {
    SCOPED_TRACE(file);
    pid_t pid = pid_in(file);
    // Let go of, it runs on below its helper, which stays its reaper (so that nothing of it
    // becomes a zombie of ours, a subreaper) and ends after it.
    auto info = read_proc_info(pid);
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(ended(pid));
    // The helper between us and the process. Its own parent must be this process.
    const pid_t keeper = info->ppid;
    EXPECT_EQ(read_proc_info(keeper).value_or(ProcInfo{}).ppid, ::getpid());
    ::kill(pid, SIGKILL);
    // Asks for more than ended(): a zombie still has an entry in /proc, so both entries vanish
    // only after both processes have been reaped.
    EXPECT_TRUE(eventually([&] { return !read_proc_info(pid) && !read_proc_info(keeper); }));
  }
}

TEST_P(PosixJobTest, PosixLaunchLinesRunAsWritten) {
  struct Case {
    const char* name;
    const char* shell;
    const char* command;
    bool terminal;
    const char* output;
  };
  // Lines of a "cmd" command are joined with &&, so "false" keeps "echo never" from running and
  // the output is empty. A trailing backslash or ^ joins a line with the next, which makes "echo a
  // b c" of three lines. In the "direct" case printf repeats its format for each word: "a b" and
  // "c" give "a b|c|".
  const Case kCases[] = {
      {"lines joined with &&", "cmd", "echo one\n\necho two", false, "one\ntwo\n"},
      {"a failing line stops the rest", "cmd", "false\necho never", false, ""},
      {"continuations", "cmd", "echo a \\\n  b ^\n c", false, "a b c\n"},
      {"quotes reach the shell", "cmd", "echo \"x  y\" 'z'", false, "x  y z\n"},
      {"direct words", "direct", "printf '%s|' \"a b\" c", false, "a b|c|"},
      // The keep-open form ends with the user's shell, here one that exits at once.
      {"terminal keeps a prompt", "cmd", "echo \"it's\"", true, "it's\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    catalogue::CommandDef def;
    def.shell = c.shell;
    def.command = c.command;
    def.cwd = dir_.path().string();
    auto spec = runner::build_posix_launch(def, c.terminal, *host_);
    ASSERT_TRUE(spec.has_value()) << spec.error().message;
    spec->env.emplace_back("SHELL", "/bin/true");
    auto spawned = host_->spawn(*spec, SpawnMode::captured);
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
    ASSERT_TRUE(host_->resume(*spawned->process));
    EXPECT_EQ(read_all(*spawned->stdout_reader), c.output);
    // Only the presence of a code is checked, as the failing case ends with a code other than 0 by
    // design.
    EXPECT_TRUE(host_->wait(*spawned->process).has_value());
  }
}

TEST(PosixHost, OomKillCountIsReadFromMemoryEvents) {
  EXPECT_EQ(oom_kill_count("low 0\nhigh 0\nmax 3\noom 1\noom_kill 2\noom_group_kill 0\n"), 2u);
  EXPECT_EQ(oom_kill_count("low 0\noom 0\noom_kill 0\n"), 0u);
  // Similar keys must not be mistaken for oom_kill: neither the 5 here nor the "oom 1" above may
  // be counted, so the key has to match as a whole. A missing key reads as 0.
  EXPECT_EQ(oom_kill_count("oom_group_kill 5\n"), 0u);
  EXPECT_EQ(oom_kill_count(""), 0u);
}

TEST(PosixHost, StaleRunCgroupsAreRemovedAtStart) {
  std::optional<std::string> parent = writable_cgroup_parent();
  if (!parent)
    GTEST_SKIP() << "no writable cgroup v2 subtree here";
  // A pid that certainly ended: a child of ours, already reaped.
  pid_t gone = -1;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  ASSERT_EQ(::posix_spawn(&gone, argv[0], nullptr, nullptr, argv, environ), 0);
  // Reaping matters: as a zombie, the child would still hold its pid and would not count as gone.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // The two folders differ only in the second pid, the helper's. It decides whether a leftover is
  // stale; the first is 1 in both.
  std::string stale = *parent + "/" + run_cgroup_name(1, gone);
  std::string live = *parent + "/" + run_cgroup_name(1, ::getpid());
  ASSERT_TRUE(std::filesystem::create_directory(stale));
  ASSERT_TRUE(std::filesystem::create_directory(live));
  // Constructing the host is what does the cleaning, so the folders have to exist before this
  // line.
  PosixHost host({kBin + "/ostrel-job", true});
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live)) << "its helper still runs";
  std::filesystem::remove(live);
}

TEST(PosixHost, NoTerminalEmulatorIsAClearError) {
  fakes::TempDir empty;
  std::string saved_path = std::getenv("PATH");
  ::unsetenv("TERMINAL");
  ::setenv("PATH", empty.path().c_str(), 1);
  PosixHost host({kBin + "/ostrel-job", false});
  runner::LaunchSpec spec;
  spec.program = kTestHelper;
  // The result is kept and PATH put back before the first ASSERT, which would return from the test
  // and leave the empty PATH to the tests after it.
  auto spawned = host.spawn(spec, SpawnMode::terminal_supervised);
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().code, base::ErrorCode::other);
  EXPECT_EQ(spawned.error().message, kNoTerminalMessage);
}

TEST(PosixHost, InjectedFailuresBecomeMessages) {
  PosixHost host({kBin + "/ostrel-job", false});
  runner::LaunchSpec spec;
  spec.program = kTestHelper;
  spec.args = {{"lines"}, {"1"}};

  // Nothing here clears a fault, yet a later spawn on the same host has to succeed: a fault must
  // be used up by the call it makes fail.
  sys::faults().pipe2 = EMFILE;
  auto spawned = host.spawn(spec, SpawnMode::captured);
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().message, "Too many open files (os error 24)");

  sys::faults().posix_spawn = ENOMEM;
  spawned = host.spawn(spec, SpawnMode::captured);
  ASSERT_FALSE(spawned.has_value());
  EXPECT_EQ(spawned.error().code, base::ErrorCode::other);
  EXPECT_NE(spawned.error().message.find("job helper"), std::string::npos);

  PosixHost missing_helper({"/nonexistent/ostrel-job", false});
  spawned = missing_helper.spawn(spec, SpawnMode::captured);
  ASSERT_FALSE(spawned.has_value());
  // Again an ENOENT, but not_found is for the user's program and would blame the wrong file.
  EXPECT_EQ(spawned.error().code, base::ErrorCode::other)
      << "a missing helper is not a missing program";

  spawned = host.spawn(spec, SpawnMode::captured);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  ASSERT_TRUE(host.resume(*spawned->process));
  // A count this time: the next two reads fail as interrupted without taking data, and the third
  // gets the line intact.
  sys::faults().read_eintr = 2;
  char buf[64];
  EXPECT_EQ(host.read(*spawned->stdout_reader, buf).error().code, base::ErrorCode::interrupted);
  EXPECT_EQ(host.read(*spawned->stdout_reader, buf).error().code, base::ErrorCode::interrupted);
  auto n = host.read(*spawned->stdout_reader, buf);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buf, *n), "line 1\n");
  EXPECT_EQ(host.wait(*spawned->process), 0);
}

TEST(PosixHost, AHelperOfAnotherVersionIsAClearStartFailure) {
  // One that predates the greeting, and one that speaks a newer protocol.
  fakes::TempDir dir;
  for (const char* mode : {"old", "newer"}) {
    SCOPED_TRACE(mode);
    // The impostor picks its behaviour from the end of argv[0], so one binary plays both parts
    // through differently named links. "-newer" greets with kVersion + 1; "-old" sends no greeting
    // and reports started straight away.
    const auto link = dir.path() / (std::string("ostrel-job-") + mode);
    std::filesystem::create_symlink(kBin + "/ostrel-job-impostor", link);
    PosixHost host({link.string(), false});
    runner::LaunchSpec spec;
    spec.program = kTestHelper;
    spec.args = {{"lines"}, {"1"}};
    auto spawned = host.spawn(spec, SpawnMode::captured);
    ASSERT_FALSE(spawned.has_value());
    EXPECT_EQ(spawned.error().code, base::ErrorCode::other);
    EXPECT_EQ(spawned.error().message, "the job helper is from another version of ostrel");
  }
}

TEST(PosixHost, EnvVarTreatsInvalidUnicodeAsUnset) {
  PosixHost host({kBin + "/ostrel-job", false});
  ::setenv("OSTREL_TEST_VALID", "caf\xC3\xA9", 1);
  ::setenv("OSTREL_TEST_INVALID", "caf\xE9", 1);
  EXPECT_EQ(host.env_var("OSTREL_TEST_VALID"), "caf\xC3\xA9");
  // 0xE9 opens a three-byte sequence in UTF-8, but nothing follows it, so the value is invalid and
  // is treated like a variable that is not set.
  EXPECT_EQ(host.env_var("OSTREL_TEST_INVALID"), std::nullopt);
  EXPECT_EQ(host.env_var("OSTREL_TEST_UNSET_VARIABLE"), std::nullopt);
  EXPECT_TRUE(host.is_directory("/"));
  EXPECT_FALSE(host.is_directory("/proc/self/status"));
}

TEST(DecodeFromCharset, LocaleCharsetsOtherThanUtf8) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::optional<std::string> text;
  };
  // The byte for é is 0xE9 in ISO-8859-1 and 0x82 in CP437; both become C3 A9 in UTF-8.
  // ANSI_X3.4-1968 is the name glibc gives for plain ASCII, which has no bytes above 0x7F, so
  // there the result is none, as it is for broken UTF-8 and for an unknown charset.
  const Case kCases[] = {
      {"ISO-8859-1", "caf\xE9", "caf\xC3\xA9"}, {"CP437", "\x82t\x82", "\xC3\xA9t\xC3\xA9"},
      {"UTF-8", "caf\xE9", std::nullopt},       {"ANSI_X3.4-1968", "caf\xE9", std::nullopt},
      {"no-such-charset", "abc", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(decode_from_charset(c.bytes, c.charset), c.text);
  }
}

TEST(FindTerminal, PrefersTheSettingAndSkipsServerBasedEmulators) {
  struct Case {
    const char* name;
    std::optional<std::string> terminal_var;
    std::vector<std::string> installed;
    std::map<std::string, std::string> links;
    std::optional<std::vector<std::string>> argv;  // for the command "cmd arg"
  };
  // In the linked cases the target decides the arguments, or whether the emulator is passed over,
  // while the program started remains /bin/x-terminal-emulator. In "the common ones in order",
  // xterm wins although foot comes first in the installed list: the order of preference is that of
  // find_terminal.
  const Case kCases[] = {
      {"the setting first",
       "myterm",
       {"myterm", "xterm"},
       {},
       {{"/bin/myterm", "-e", "cmd", "arg"}}},
      {"a known setting gets its own arguments",
       "konsole",
       {"konsole"},
       {},
       {{"/bin/konsole", "--nofork", "-e", "cmd", "arg"}}},
      {"x-terminal-emulator by what it links to",
       std::nullopt,
       {"x-terminal-emulator"},
       {{"/bin/x-terminal-emulator", "/usr/bin/xfce4-terminal"}},
       {{"/bin/x-terminal-emulator", "--disable-server", "-x", "cmd", "arg"}}},
      {"a server-based default is passed over",
       std::nullopt,
       {"x-terminal-emulator", "kitty"},
       {{"/bin/x-terminal-emulator", "/usr/bin/gnome-terminal.wrapper"}},
       {{"/bin/kitty", "cmd", "arg"}}},
      {"the common ones in order",
       std::nullopt,
       {"foot", "xterm"},
       {},
       {{"/bin/xterm", "-e", "cmd", "arg"}}},
      {"nothing installed", "myterm", {}, {}, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto find = [&](const std::string& name) -> std::optional<std::string> {
      for (const std::string& installed : c.installed)
        if (installed == name)
          return "/bin/" + name;
      return std::nullopt;
    };
    auto resolve = [&](const std::string& path) {
      auto it = c.links.find(path);
      return it == c.links.end() ? path : it->second;
    };
    std::optional<TerminalEmulator> found = find_terminal(c.terminal_var, find, resolve);
    // Has to be an ASSERT: once both sides agree on having a value, dereferencing c.argv below is
    // valid.
    ASSERT_EQ(found.has_value(), c.argv.has_value());
    if (found) {
      EXPECT_EQ(terminal_argv(*found, {"cmd", "arg"}), *c.argv);
    }
  }
}

}  // namespace
}  // namespace ostrel::posixproc

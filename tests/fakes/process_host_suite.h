// One test suite for every real ProcessHost: instantiate it with INSTANTIATE_TEST_SUITE_P over
// HostFactory values (see tests/posixproc). The commands are modes of ostrel-test-helper; the
// checks use only ProcessHost operations, so the suite runs unchanged on any platform.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fakes/process_test_support.h"
#include "runner/process_host.h"

namespace ostrel::fakes {

// Checks the contract of a process host against real processes: spawning, pipes, exit codes, jobs
// and killing. Each test gets a fresh host from the factory and a temporary folder that is also
// the commands' working folder. Most tests go through start(), which spawns the helper suspended,
// puts it in a job and resumes it, then read its pipes with read_all() and collect its code with
// wait. Tests that leave processes running end them through the job or a kill.
class ProcessHostSuite : public testing::TestWithParam<HostFactory> {
 protected:
  // The job is declared after the process, so it is destroyed first: a test that returns early
  // lets go of the kill-on-close job while the process is still held.
  struct Run {
    runner::Spawned spawned;
    runner::JobHandle job;
    runner::Process& process() { return *spawned.process; }
  };

  void SetUp() override { host_ = GetParam().make(); }

  runner::LaunchSpec helper_spec(std::vector<std::string> args) {
    runner::LaunchSpec spec;
    spec.program = GetParam().test_helper;
    for (std::string& arg : args)
      spec.args.push_back({std::move(arg)});
    spec.cwd = dir_.path().string();
    return spec;
  }

  // Spawned suspended, put in a new job; resumed unless asked not to.
  Run start(std::vector<std::string> args, bool resume = true,
            runner::SpawnMode mode = runner::SpawnMode::captured) {
    Run run;
    auto spawned = host_->spawn(helper_spec(std::move(args)), mode);
    EXPECT_TRUE(spawned.has_value()) << (spawned ? "" : spawned.error().message);
    if (!spawned)
      return run;
    run.spawned = std::move(*spawned);
    // The job is assigned while the process is still suspended. After a resume the process could
    // start a child before it belongs to the job, and that child would escape terminate_job.
    run.job = host_->create_kill_on_close_job();
    EXPECT_NE(run.job, nullptr);
    if (run.job) {
      EXPECT_TRUE(host_->assign(*run.job, run.process()));
    }
    if (resume) {
      EXPECT_TRUE(host_->resume(run.process()));
    }
    return run;
  }

  // Reads until a read of 0 bytes, which means that the last writer has closed its end. An
  // interrupted read is tried again; another error fails the test but still returns the text so
  // far.
  std::string read_all(runner::PipeReader& reader) {
    std::string out;
    char buf[4096];
    for (;;) {
      auto n = host_->read(reader, buf);
      if (!n) {
        if (n.error().code == base::ErrorCode::interrupted)
          continue;
        ADD_FAILURE() << "read failed";
        return out;
      }
      if (*n == 0)
        return out;
      out.append(buf, *n);
    }
  }

  // Polled, because a process may stay listed for a moment after it was told to end.
  bool job_empties(runner::Job& job) {
    return eventually([&] { return host_->job_process_ids(job).empty(); });
  }

  std::unique_ptr<runner::ProcessHost> host_;
  TempDir dir_;
};

TEST_P(ProcessHostSuite, CapturesBothStreamsAndTheExitCode) {
  Run run = start({"lines", "3", "err-lines", "2", "text", "no newline", "exit", "7"});
  ASSERT_TRUE(run.spawned.stdout_reader && run.spawned.stderr_reader);
  std::string err;
  // The two pipes are drained at the same time. Read one after the other, a command that fills the
  // second pipe would block and never close the first.
  std::thread err_reader([&] { err = read_all(*run.spawned.stderr_reader); });
  EXPECT_EQ(read_all(*run.spawned.stdout_reader), "line 1\nline 2\nline 3\nno newline");
  err_reader.join();
  EXPECT_EQ(err, "error 1\nerror 2\n");
  EXPECT_EQ(host_->wait(run.process()), 7);
}

TEST_P(ProcessHostSuite, NothingRunsBeforeResume) {
  std::string marker = dir_.file("ran");
  Run never = start({"touch", marker}, /*resume=*/false);
  host_->kill(never.process());
  EXPECT_TRUE(host_->wait(never.process()).has_value());
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the command ran before resume";

  // The same command again, this time resumed. It shows that the helper does create the marker, so
  // the missing file above really means that nothing ran.
  Run resumed = start({"touch", marker}, /*resume=*/false);
  EXPECT_TRUE(host_->resume(resumed.process()));
  EXPECT_EQ(host_->wait(resumed.process()), 0);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

// Tries a full path and a bare name. Both must fail in spawn itself, with the system's error
// number in the message, and not later as an exit code.
TEST_P(ProcessHostSuite, MissingProgramIsNotFound) {
  for (std::string program :
       {dir_.file("no-such-program"), std::string("ostrel-no-such-program")}) {
    SCOPED_TRACE(program);
    runner::LaunchSpec spec = helper_spec({});
    spec.program = program;
    auto spawned = host_->spawn(spec, runner::SpawnMode::captured);
    ASSERT_FALSE(spawned.has_value());
    EXPECT_EQ(spawned.error().code, base::ErrorCode::not_found);
    EXPECT_NE(spawned.error().message.find("(os error "), std::string::npos)
        << spawned.error().message;
  }
}

TEST_P(ProcessHostSuite, EnvironmentAdditionsAndFolderReachTheCommand) {
  runner::LaunchSpec spec = helper_spec({"env", "OSTREL_TEST_A", "env", "OSTREL_TEST_B", "cwd"});
  // OSTREL_TEST_A is given twice and the later entry has to win, so the command prints "second".
  spec.env = {{"OSTREL_TEST_A", "first"}, {"OSTREL_TEST_B", "b"}, {"OSTREL_TEST_A", "second"}};
  auto spawned = host_->spawn(spec, runner::SpawnMode::captured);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message;
  ASSERT_TRUE(host_->resume(*spawned->process));
  std::string out = read_all(*spawned->stdout_reader);
  // canonical resolves links in the temporary path, so that it compares equal to the folder the
  // command reports.
  EXPECT_EQ(out, "second\nb\n" + std::filesystem::canonical(dir_.path()).string() + "\n");
  EXPECT_EQ(host_->wait(*spawned->process), 0);
}

TEST_P(ProcessHostSuite, TerminateJobEndsBackgroundChildren) {
  Run run = start({"spawn-child", "-1", "-", "exit", "0"});
  EXPECT_EQ(host_->wait(run.process()), 0);
  // The first process has been waited for, so only its background child may be listed.
  std::vector<runner::RemainingProcess> left = host_->remaining_processes(*run.job);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].name.find("ostrel-test-helper"), std::string::npos) << left[0].name;
  EXPECT_TRUE(host_->terminate_job(*run.job));
  EXPECT_TRUE(job_empties(*run.job));
}

TEST_P(ProcessHostSuite, RemainingProcessesAreListedOldestFirst) {
  std::string first = dir_.file("first");
  std::string second = dir_.file("second");
  // The pause gives the two children different start times.
  Run run =
      start({"spawn-child", "-1", first, "sleep", "50", "spawn-child", "-1", second, "exit", "0"});
  EXPECT_EQ(host_->wait(run.process()), 0);
  // The pids come from the files the children's start leaves behind, not from the host, so the
  // listing is checked against an independent source. Braces evaluate from left to right, which
  // keeps the order first, second.
  std::vector<std::uint32_t> expected{wait_for_pid(first), wait_for_pid(second)};
  // Compared without console hosts, which Windows may add to the job on its own.
  std::vector<std::uint32_t> listed;
  for (const runner::RemainingProcess& process : host_->remaining_processes(*run.job))
    listed.push_back(process.pid);
  EXPECT_EQ(listed, expected);
  host_->terminate_job(*run.job);
}

TEST_P(ProcessHostSuite, PipesEndWithTheirLastWriterAndNotBefore) {
  // The background child keeps the streams after the direct child exits.
  Run run = start({"spawn-child", "-1", "-", "lines", "1", "exit", "0"});
  // Atomic because the reader thread sets it while the test thread looks at it. out needs no such
  // care: it is read only after the join.
  std::atomic<bool> ended{false};
  std::string out;
  std::thread reader([&] {
    out = read_all(*run.spawned.stdout_reader);
    ended = true;
  });
  EXPECT_EQ(host_->wait(run.process()), 0);
  EXPECT_FALSE(host_->job_process_ids(*run.job).empty());
  EXPECT_FALSE(ended) << "end of file while a writer was still alive";
  // Must come before the join, as the child holds the pipe open and the reader would not return.
  EXPECT_TRUE(host_->terminate_job(*run.job));
  reader.join();  // returns once the last writer is gone
  EXPECT_EQ(out, "line 1\n");
}

TEST_P(ProcessHostSuite, ARunsStreamsDoNotWaitForAnotherRun) {
  // B runs for as long as the test; A's output must still end when A does.
  Run a = start({"lines", "1"}, /*resume=*/false);
  Run b = start({"sleep", "-1"});
  // A was spawned first and B while A's pipes were open. Had B inherited A's write ends, the reads
  // below would not end before B does.
  ASSERT_TRUE(host_->resume(a.process()));
  EXPECT_EQ(read_all(*a.spawned.stdout_reader), "line 1\n");
  EXPECT_EQ(read_all(*a.spawned.stderr_reader), "");
  EXPECT_EQ(host_->wait(a.process()), 0);
  EXPECT_TRUE(host_->terminate_job(*b.job));
  EXPECT_TRUE(host_->wait(b.process()).has_value());
}

TEST_P(ProcessHostSuite, ReleasingTheJobKillsTheTree) {
  Run run = start({"spawn-child", "-1", "-", "sleep", "-1"});
  run.job.reset();  // the last holder lets go while the process is still held
  // Neither process ends by itself, so a wait that returns shows that the release killed the first
  // one.
  EXPECT_TRUE(host_->wait(run.process()).has_value());
}

TEST_P(ProcessHostSuite, KillEndsAProcessThatIsWaitedOnElsewhere) {
  Run run = start({"ignore-term", "sleep", "-1"});
  std::optional<std::int32_t> code;
  std::thread waiter([&] { code = host_->wait(run.process()); });
  // The kill may arrive before or after the waiter has entered wait; both orders have to work.
  host_->kill(run.process());
  waiter.join();
  EXPECT_TRUE(code.has_value());
  // An empty optional also differs from 0, which is why has_value is checked separately.
  EXPECT_NE(code, 0);
  host_->kill(run.process());  // already ended: not an error
  // Waiting again on an ended process must give the code it gave the first time.
  EXPECT_EQ(host_->wait(run.process()), code);
}

TEST_P(ProcessHostSuite, ImageNameOfAnEndedProcessIsEmpty) {
  if (GetParam().keeps_ended_process_names)
    GTEST_SKIP() << "this system still names ended processes";
  Run run = start({"exit", "0"});
  // Taken before the wait, so that the name can be looked up by pid once the process has ended.
  // process_gone() in the supervisor suite relies on the empty answer.
  std::uint32_t pid = host_->process_id(run.process());
  EXPECT_EQ(host_->wait(run.process()), 0);
  EXPECT_TRUE(job_empties(*run.job));
  EXPECT_EQ(host_->image_base_name(pid), "");
}

}  // namespace ostrel::fakes

// One suite for what a real ProcessHost reports about a job's tree: CPU, memory, processes,
// listening ports, and who holds a port. Instantiate it with INSTANTIATE_TEST_SUITE_P over
// HostFactory values, as ProcessHostSuite. The work is done by a grandchild of the direct child
// (the helper's "fork" step twice), so each figure must come from the whole tree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/process_test_support.h"
#include "runner/process_host.h"

namespace ostrel::fakes {

class TreeUsageSuite : public testing::TestWithParam<HostFactory> {
 protected:
  struct Run {
    runner::Spawned spawned;
    runner::JobHandle job;
  };

  void SetUp() override { host_ = GetParam().make(); }
  void TearDown() override {
    for (Run& run : runs_) {
      if (run.job)
        host_->terminate_job(*run.job);
      if (run.spawned.process)
        host_->wait(*run.spawned.process);
    }
  }

  // A run of the test helper whose steps run in a grandchild.
  Run& start_grandchild(std::vector<std::string> steps) {
    runner::LaunchSpec spec;
    spec.program = GetParam().test_helper;
    spec.cwd = dir_.path().string();
    for (std::string step : {"fork", "fork"})
      spec.args.push_back({step});
    for (std::string& step : steps)
      spec.args.push_back({std::move(step)});
    Run& run = runs_.emplace_back();
    auto spawned = host_->spawn(spec, runner::SpawnMode::captured);
    EXPECT_TRUE(spawned.has_value()) << (spawned ? "" : spawned.error().message);
    if (!spawned)
      return run;
    run.spawned = std::move(*spawned);
    run.job = host_->create_kill_on_close_job();
    if (run.job && !host_->assign(*run.job, *run.spawned.process))
      run.job.reset();
    EXPECT_NE(run.job, nullptr);
    EXPECT_TRUE(host_->resume(*run.spawned.process));
    return run;
  }

  std::optional<runner::TreeUsage> sample(Run& run) {
    runner::Job* jobs[] = {run.job.get()};
    std::vector<std::optional<runner::TreeUsage>> usage = host_->sample_usage(jobs);
    EXPECT_EQ(usage.size(), 1u);
    return usage.empty() ? std::nullopt : usage.front();
  }

  std::uint16_t port_in(const std::string& file) {
    std::string text = wait_for_file(file);
    EXPECT_FALSE(text.empty() || text.starts_with("error")) << file << ": " << text;
    return text.empty() || text.starts_with("error") ? 0
                                                     : static_cast<std::uint16_t>(std::stoi(text));
  }

  std::unique_ptr<runner::ProcessHost> host_;
  TempDir dir_;
  std::deque<Run> runs_;  // a deque: references to earlier runs stay valid
};

TEST_P(TreeUsageSuite, CpuOfAGrandchildThatBurnsACore) {
  if (!GetParam().accounts_job_cpu)
    GTEST_SKIP() << "this system keeps no CPU time for a job";
  Run& run = start_grandchild({"touch", dir_.file("go"), "burn", "-1"});
  wait_for_file(dir_.file("go"));
  // The three processes (direct child, child, grandchild) show up as soon as the last is born.
  std::optional<runner::TreeUsage> first;
  ASSERT_TRUE(eventually([&] {
    first = sample(run);
    return first && first->processes == 3;
  }));
  const auto start = std::chrono::steady_clock::now();
  // Of the three only the burner uses CPU: the tree gains half a second of it, however little of
  // a core a busy machine leaves the burner; the direct child alone (it sleeps) would gain none.
  constexpr std::uint64_t kGainUs = 500'000;
  std::optional<runner::TreeUsage> second;
  ASSERT_TRUE(eventually([&] {
    second = sample(run);
    return second && second->cpu_time_us >= first->cpu_time_us + kGainUs;
  })) << "CPU time from "
      << first->cpu_time_us << " us to " << (second ? std::to_string(second->cpu_time_us) : "none");
  const double wall_us = static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count());
  // One burner can never take more than one core.
  const double percent =
      100.0 * static_cast<double>(second->cpu_time_us - first->cpu_time_us) / wall_us;
  EXPECT_LE(percent, 130.0);
  EXPECT_EQ(second->processes, 3u);
}

TEST_P(TreeUsageSuite, MemoryOfAGrandchildThatTouches200MiB) {
  constexpr double kAllocated = 200.0 * 1024 * 1024;
  Run& run = start_grandchild({"touch", dir_.file("ready"), "wait-file", dir_.file("go"), "alloc",
                               "200", "touch", dir_.file("done"), "sleep", "-1"});
  wait_for_file(dir_.file("ready"));
  std::optional<runner::TreeUsage> before;
  ASSERT_TRUE(eventually([&] {
    before = sample(run);
    return before && before->processes == 3;
  }));
  std::ofstream(dir_.file("go")).put('\n');
  wait_for_file(dir_.file("done"));
  std::optional<runner::TreeUsage> after = sample(run);
  ASSERT_TRUE(after);
  const double grown =
      static_cast<double>(after->memory_bytes) - static_cast<double>(before->memory_bytes);
  EXPECT_GE(grown, kAllocated * 0.9)
      << "before " << before->memory_bytes << ", after " << after->memory_bytes;
  EXPECT_LE(grown, kAllocated * 1.1)
      << "before " << before->memory_bytes << ", after " << after->memory_bytes;
}

TEST_P(TreeUsageSuite, PortsOfAGrandchildOnTcpAndUdpOverIpv4AndIpv6) {
  if (!GetParam().knows_socket_owners)
    GTEST_SKIP() << "this system does not tell which process owns a socket";
  struct Kind {
    const char* step;
    runner::PortProto proto;
    const char* address;
  };
  const Kind kinds[] = {{"tcp4", runner::PortProto::tcp, "127.0.0.1"},
                        {"tcp6", runner::PortProto::tcp, "::1"},
                        {"udp4", runner::PortProto::udp, "127.0.0.1"},
                        {"udp6", runner::PortProto::udp, "::1"}};
  std::vector<std::string> steps;
  for (const Kind& kind : kinds) {
    steps.insert(steps.end(), {"listen", kind.step, dir_.file(kind.step)});
  }
  steps.insert(steps.end(), {"touch", dir_.file("done"), "sleep", "-1"});
  Run& run = start_grandchild(steps);
  wait_for_file(dir_.file("done"));

  std::vector<runner::ListeningPort> expected;
  for (const Kind& kind : kinds)
    expected.push_back({kind.proto, kind.address, port_in(dir_.file(kind.step))});
  std::sort(expected.begin(), expected.end());

  std::optional<runner::TreeUsage> usage = sample(run);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->ports, expected);

  // The holder of one of them is the grandchild, found by port alone.
  std::vector<runner::PortHolder> holders = host_->port_holders(expected.front().port);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_NE(holders[0].program.find("ostrel-test-helper"), std::string::npos) << holders[0].program;
  std::vector<std::uint32_t> tree = host_->job_process_ids(*run.job);
  EXPECT_NE(std::find(tree.begin(), tree.end(), holders[0].pid), tree.end());
}

TEST_P(TreeUsageSuite, AnEndedJobHasNoUsageAndSamplesKeepTheirOrder) {
  Run& ended = start_grandchild({"exit", "0"});
  Run& running = start_grandchild({"touch", dir_.file("go"), "sleep", "-1"});
  EXPECT_EQ(host_->wait(*ended.spawned.process), 0);
  wait_for_file(dir_.file("go"));
  ASSERT_TRUE(eventually([&] { return host_->job_process_ids(*ended.job).empty(); }));
  runner::Job* jobs[] = {ended.job.get(), running.job.get()};
  std::vector<std::optional<runner::TreeUsage>> usage = host_->sample_usage(jobs);
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_TRUE(!usage[0] || usage[0]->processes == 0);
  ASSERT_TRUE(usage[1]);
  EXPECT_EQ(usage[1]->processes, 3u);
}

}  // namespace ostrel::fakes

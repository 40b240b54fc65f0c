// What the real-process suites share: the host under test, temporary folders, and waiting for
// what another process does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "fakes/temp_dir.h"
#include "runner/process_host.h"

namespace ostrel::fakes {

struct HostFactory {
  std::string name;
  std::function<std::unique_ptr<runner::ProcessHost>()> make;
  std::string test_helper;  // path of ostrel-test-helper for this platform
  // Wine answers image-name queries for processes that have ended; Linux and Windows do not.
  bool keeps_ended_process_names = false;
  // What Wine does not implement: a job's CPU accounting (JobObjectBasicAccountingInformation
  // reports no time) and the owners of sockets in the socket tables.
  bool accounts_job_cpu = true;
  bool knows_socket_owners = true;
};

// Names the factory in test output instead of dumping its bytes.
inline void PrintTo(const HostFactory& factory, std::ostream* os) {
  *os << factory.name;
}

inline std::string host_factory_name(const testing::TestParamInfo<HostFactory>& info) {
  return info.param.name;
}

// Generous, for loaded machines; every wait ends as soon as its event happens.
inline constexpr std::chrono::seconds kPatience{30};

inline bool eventually(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text of a file another process writes, once it exists.
inline std::string wait_for_file(const std::string& path) {
  std::string text;
  bool ok = eventually([&] { return std::filesystem::exists(path); });
  EXPECT_TRUE(ok) << "never appeared: " << path;
  return read_text_file(path);
}

// The pid another process writes into `path`, once the file holds one. Under Wine a pid file
// has been seen to read as empty just after it appeared, so the text is waited for too.
inline std::uint32_t wait_for_pid(const std::string& path) {
  std::string text;
  const bool ok = eventually([&] {
    text = read_text_file(path);
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
  });
  EXPECT_TRUE(ok) << "no pid in " << path;
  return ok ? static_cast<std::uint32_t>(std::stoul(text)) : 0;
}

}  // namespace ostrel::fakes

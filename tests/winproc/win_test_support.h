// Shared pieces of the Windows host tests: where the helper program is, and reading a run.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/wide_string.h"
#include "fakes/process_test_support.h"
#include "runner/process_host.h"
#include "winproc/win_host.h"

namespace ostrel::winproc::testing {

// The helper sits beside the test executable.
inline std::string helper_path() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  path.resize(path.find_last_of(L'\\') + 1);
  return base::from_wide(path) + "ostrel-test-helper.exe";
}

inline runner::LaunchSpec helper_spec(std::vector<std::string> args) {
  runner::LaunchSpec spec;
  spec.program = helper_path();
  for (std::string& arg : args)
    spec.args.push_back({std::move(arg), false});
  return spec;
}

// Wine differs from Windows in a few ways tests must allow for.
inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Everything the pipe gives until end of stream; "<read error>" appended on a failure.
inline std::string read_all(runner::ProcessHost& host, runner::PipeReader& reader) {
  std::string text;
  char buffer[4096];
  for (;;) {
    auto got = host.read(reader, buffer);
    if (!got) {
      if (got.error().code == base::ErrorCode::interrupted)
        continue;
      return text + "<read error>";
    }
    if (*got == 0)
      return text;
    text.append(buffer, *got);
  }
}

// The text of a file another process writes once, all at once: waits until it can be read
// with something in it (under load Wine has been seen to show the file before its text).
inline std::string wait_for_file(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!text.empty() || std::chrono::steady_clock::now() > deadline)
      return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Reads a pipe on its own thread, so that two pipes can be drained at once.
inline std::future<std::string> drain(runner::ProcessHost& host, runner::PipeReader& reader) {
  return std::async(std::launch::async, [&host, &reader] { return read_all(host, reader); });
}

// The Win32 host as the shared process suites take it.
inline fakes::HostFactory win32_host_factory() {
  const bool wine = running_under_wine();
  return {"win32", [] { return std::make_unique<WinHost>(); }, helper_path(), wine, !wine, !wine};
}

}  // namespace ostrel::winproc::testing

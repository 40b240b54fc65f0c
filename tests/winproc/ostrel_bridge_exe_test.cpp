// ostrel-bridge.exe under Wine as a black box: a call in on standard input, its reply and event
// out, the catalogue file written in the data folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/wide_string.h"
#include "catalogue/catalogue_file.h"
#include "win_test_support.h"
#include "winproc/unique_handle.h"

namespace ostrel::winproc {
namespace {

namespace fs = std::filesystem;

// The bridge with pipes on its standard input and output.
class BridgeExe {
 public:
  explicit BridgeExe(const fs::path& data_dir) {
    // Both pipes are created inheritable so that the child can be given its ends; the parent's
    // ends lose the flag below, before the child is created.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inheritable, 0) ||
        !CreatePipe(&out_read, &out_write, &inheritable, 0)) {
      return;
    }
    // These two close when the constructor returns. If the parent kept the child's output end
    // open, ReadFile would not report the end of the output after the bridge exits.
    UniqueHandle child_in(in_read), child_out(out_write);
    input_.reset(in_write);
    output_.reset(out_read);
    // If the child inherited the write end of its own input, closing input_ in finish() would not
    // give it an end of input, and it would go on waiting.
    SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);

    // The bridge is looked for in the helper's folder: the path is cut after its last backslash
    // and the program's name is added.
    const std::string helper = testing::helper_path();
    const std::wstring program =
        base::to_wide(helper.substr(0, helper.find_last_of('\\') + 1) + "ostrel-bridge.exe");
    std::wstring command = L"\"" + program + L"\"";
    // CreateProcessW gets no environment block below, so the child takes a copy of this process's
    // environment. The variable is therefore set here just for the call and removed after it.
    SetEnvironmentVariableW(L"OSTREL_DATA_DIR", data_dir.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in.get();
    startup.hStdOutput = child_out.get();
    // Errors share the output pipe, so text the bridge writes there turns up among the lines that
    // call() returns and makes an exact comparison fail.
    startup.hStdError = child_out.get();
    PROCESS_INFORMATION created{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, nullptr, &startup, &created)) {
      process_.reset(created.hProcess);
      CloseHandle(created.hThread);
    }
    SetEnvironmentVariableW(L"OSTREL_DATA_DIR", nullptr);
  }

  bool started() const { return process_.valid(); }

  // Sends one line and returns the lines up to and including the reply with `id`.
  std::vector<std::string> call(int id, const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(input_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The comma belongs to the match: without it, a wait for id 1 would also accept the reply to
    // id 10. Events that come before the reply are kept in the result.
    const std::string reply_start = "{\"id\":" + std::to_string(id) + ",";
    return read_until([&](const std::string& got) { return got.starts_with(reply_start); });
  }

  // Reads lines until one satisfies `done`; the lines read, that one last (none at the end).
  template <typename Done>
  std::vector<std::string> read_until(Done done) {
    std::vector<std::string> lines;
    while (auto next = read_line()) {
      lines.push_back(*next);
      if (done(*next))
        break;
    }
    return lines;
  }

  // Closes the input, as a user ending the session does, and waits for the exit code.
  DWORD finish() {
    // The order matters: closing the input lets the bridge end, and reading its output to the end
    // keeps it from blocking on a full pipe while this process waits for it.
    input_.reset();
    while (read_line()) {
    }
    WaitForSingleObject(process_.get(), 30'000);
    // 259 is STILL_ACTIVE, so neither a wait that timed out nor a failed query can look like exit
    // code 0.
    DWORD code = 259;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

 private:
  // Returns the next line without its line break. One read may bring part of a line or several:
  // after "a\nb" the first call returns "a" and "b" stays in buffered_ until its line break
  // arrives. At the end of the output the result is nullopt.
  std::optional<std::string> read_line() {
    for (;;) {
      if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(output_.get(), chunk, sizeof chunk, &got, nullptr) || got == 0)
        return std::nullopt;
      buffered_.append(chunk, got);
    }
  }

  UniqueHandle process_;
  UniqueHandle input_;
  UniqueHandle output_;
  std::string buffered_;
};

TEST(OstrelBridgeExe, SavesACommandIntoTheDataFolderAndAnswers) {
  const fs::path data = fs::temp_directory_path() /
                        ("ostrel-bridge-exe-" + std::to_string(GetCurrentProcessId())) / "data";
  // With the parent folder removed, nothing from an earlier run with the same process id can fill
  // the list that the first call expects to be empty.
  fs::remove_all(data.parent_path());
  BridgeExe bridge(data);
  ASSERT_TRUE(bridge.started());

  EXPECT_EQ(bridge.call(1, R"({"id":1,"cmd":"get_commands","args":{}})"),
            std::vector<std::string>{R"({"id":1,"ok":[]})"});
  const std::vector<std::string> saved =
      bridge.call(2, R"({"id":2,"cmd":"save_command","args":{"def":{"id":"a","command":"dir"}}})");
  // The event is expected before the reply, so call() returns exactly these two lines.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_TRUE(saved[0].starts_with(R"({"event":"commands","payload":[{"id":"a")")) << saved[0];
  EXPECT_TRUE(saved[1].starts_with(R"({"id":2,"ok":[{"id":"a")")) << saved[1];
  EXPECT_EQ(bridge.finish(), 0u);

  auto defs = catalogue::parse_store(testing::wait_for_file(data / "commands.json"));
  ASSERT_TRUE(defs.has_value());
  ASSERT_EQ(defs->size(), 1u);
  EXPECT_EQ((*defs)[0].command, "dir");
  fs::remove_all(data.parent_path());
}

TEST(OstrelBridgeExe, RunsACommandThroughTheWin32HostAndSendsItsLog) {
  const fs::path data = fs::temp_directory_path() /
                        ("ostrel-bridge-run-" + std::to_string(GetCurrentProcessId())) / "data";
  fs::remove_all(data.parent_path());
  BridgeExe bridge(data);
  ASSERT_TRUE(bridge.started());

  // Ready by a line the helper never prints: the one-second readiness of a command without
  // readyWhen would add a "Ready" line to a run that a busy machine makes slower than that.
  const nlohmann::json def = {{"id", "h"},
                              {"command", "\"" + testing::helper_path() + "\" lines 2"},
                              {"shell", "direct"},
                              {"readyWhen", "line:^the test helper never prints this$"}};
  // Built with the JSON library because the helper's path holds backslashes and quotes that must
  // be escaped inside the string.
  bridge.call(1,
              nlohmann::json{{"id", 1}, {"cmd", "save_command"}, {"args", {{"def", def}}}}.dump());
  std::vector<std::string> lines =
      bridge.call(2, R"({"id":2,"cmd":"start_command","args":{"id":"h"}})");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), R"({"id":2,"ok":null})");
  const auto ended = [](const std::string& line) {
    return line.starts_with(R"({"event":"status")") &&
           line.find(R"("state":"exited")") != std::string::npos;
  };
  // A short run can end before the reply to start_command, and then its status line is already in
  // `lines`. Waiting for another one would block.
  if (std::ranges::none_of(lines, ended)) {
    const std::vector<std::string> rest = bridge.read_until(ended);
    ASSERT_TRUE(!rest.empty() && ended(rest.back()));
  }

  lines = bridge.call(3, R"({"id":3,"cmd":"get_logs","args":{}})");
  const nlohmann::json logs = nlohmann::json::parse(lines.back())["ok"];  // {id: [line...]}
  std::vector<std::string> texts;
  for (const auto& line : logs.at("h"))
    texts.push_back(line["text"].get<std::string>());
  // The first text is counted but not compared; then come the start line, the helper's two lines
  // and the exit line.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_TRUE(texts[1].starts_with("Started"));
  EXPECT_EQ(std::vector(texts.begin() + 2, texts.end()),
            (std::vector<std::string>{"line 1", "line 2", "Exited with code 0"}));
  EXPECT_EQ(bridge.finish(), 0u);
  fs::remove_all(data.parent_path());
}

}  // namespace
}  // namespace ostrel::winproc

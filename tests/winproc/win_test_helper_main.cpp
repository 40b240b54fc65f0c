// ostrel-win-test-helper: a Windows program whose behaviour the host tests choose.
//
//   print <line>...          each line to standard output
//   print-err <line>...      each line to standard error
//   count <n>                "line 1" to "line <n>" to standard output
//   exit <code>              exits with the code (a signed decimal)
//   sleep <ms>               sleeps, then exits 0
//   spawn-sleeper <ms>       starts "sleep <ms>" in the background, prints its pid, exits 0
//   oem                      prints "Grüße, café" in the OEM code page, without a line break
//   args                     prints each argument it was given, one per line
//   env <name>               prints the variable's value, or "<unset>"
//   cwd                      prints the current folder
//   set-event <handle>       sets the event with that handle value, if this process holds it
//   signal <name>            sets the named event
//
// Exit codes: 0 done, 2 usage.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/wide_string.h"

namespace {

void write(HANDLE stream, const std::string& text) {
  DWORD written = 0;
  WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void print(const std::string& line) {
  write(GetStdHandle(STD_OUTPUT_HANDLE), line + "\n");
}

int spawn_sleeper(const std::wstring& self, const std::wstring& ms) {
  std::wstring command = L"\"" + self + L"\" sleep " + ms;
  // No standard handles at all, so the caller's pipes end with this process, not with the
  // sleeper (without STARTF_USESTDHANDLES the child would get copies of this process's).
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &created)) {
    return 1;
  }
  print(std::to_string(created.dwProcessId));
  CloseHandle(created.hThread);
  CloseHandle(created.hProcess);
  return 0;
}

int run(const std::vector<std::wstring>& args) {
  using ostrel::base::from_wide;
  if (args.size() < 2)
    return 2;
  const std::wstring& mode = args[1];
  const std::size_t count = args.size() - 2;
  auto arg = [&](std::size_t i) { return from_wide(args[i + 2]); };

  if (mode == L"print" || mode == L"print-err") {
    HANDLE stream = GetStdHandle(mode == L"print" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    for (std::size_t i = 0; i < count; ++i)
      write(stream, arg(i) + "\n");
    return 0;
  }
  if (mode == L"count" && count == 1) {
    const long n = std::stol(arg(0));
    for (long i = 1; i <= n; ++i)
      print("line " + std::to_string(i));
    return 0;
  }
  if (mode == L"exit" && count == 1)
    ExitProcess(static_cast<UINT>(std::stol(arg(0))));
  if (mode == L"sleep" && count == 1) {
    Sleep(static_cast<DWORD>(std::stoul(arg(0))));
    return 0;
  }
  if (mode == L"spawn-sleeper" && count == 1) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return spawn_sleeper(self, args[2]);
  }
  if (mode == L"oem" && count == 0) {
    const std::wstring text = L"Gr\u00fc\u00dfe, caf\u00e9";
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), length, bytes.data(), size, nullptr, nullptr);
    write(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    return 0;
  }
  if (mode == L"args") {
    for (std::size_t i = 0; i < count; ++i)
      print(arg(i));
    return 0;
  }
  if (mode == L"env" && count == 1) {
    wchar_t value[32768];
    const DWORD length = GetEnvironmentVariableW(args[2].c_str(), value, 32768);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
      print("<unset>");
    else
      print(from_wide(std::wstring(value, length)));
    return 0;
  }
  if (mode == L"cwd" && count == 0) {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    print(from_wide(std::wstring(folder, length)));
    return 0;
  }
  if (mode == L"set-event" && count == 1) {
    const auto value = static_cast<std::uintptr_t>(std::stoull(arg(0)));
    SetEvent(reinterpret_cast<HANDLE>(value));
    return 0;
  }
  if (mode == L"signal" && count == 1) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, args[2].c_str());
    if (event == nullptr)
      return 1;
    SetEvent(event);
    CloseHandle(event);
    return 0;
  }
  return 2;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr)
    return 2;
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);
  return run(args);
}

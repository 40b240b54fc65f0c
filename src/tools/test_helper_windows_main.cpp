// ostrel-test-helper for Windows: the same steps as test_helper_main.cpp, so that the process
// tests can run one suite on both platforms, and a few of Windows' own.
//
// usage: ostrel-test-helper STEP [ARGS] [STEP [ARGS]]...
//   lines N, err-lines N, bytes N, text TEXT, repeat COUNT TEXT, progress N, color, latin1,
//   flood BYTES,
//   sleep MS (-1: until killed), exit CODE (signed), pid FILE, touch FILE, wait-file FILE,
//   env NAME, cwd, close-out     as on POSIX
//   ignore-term                  nothing: Windows has no SIGTERM
//   spawn-child MS FILE          a child that sleeps MS and keeps our standard handles; its pid
//                                into FILE ("-": nowhere)
//   daemonise MS FILE            a child with no standard handles that writes its own pid into
//                                FILE once it runs, then sleeps MS
//   fork, burn MS, alloc MB, listen KIND FILE, listen-on PORT
//                                as on POSIX; "fork" starts this program again with the rest of
//                                the steps and waits for it
// Windows only:
//   oem                          "Grüße, café" in the OEM code page, without a line break
//   args ARG...                  each remaining argument as it arrived, one per line
//   set-event HANDLE             sets the event with that handle value, if this process has it
//   signal NAME                  sets the named event
// Without an "exit" step it exits with 0 after the last step; 100 is a usage error.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, so that windows.h does not bring the old ones.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/loopback_address.h"
#include "base/wide_string.h"
#include "tools/test_helper_steps.h"

namespace {

using ostrel::base::from_wide;
using ostrel::base::to_wide;

void write_all(DWORD stream, const std::string& text) {
  HANDLE handle = GetStdHandle(stream);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                   nullptr)) {
      return;
    }
    done += written;
  }
}

void out(const std::string& text) {
  write_all(STD_OUTPUT_HANDLE, text);
}

void sleep_ms(long ms) {
  Sleep(ms < 0 ? INFINITE : static_cast<DWORD>(ms));
}

void write_file(const std::string& path, const std::string& text) {
  const std::wstring target = to_wide(path);
  const std::wstring temp = target + L".tmp";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);  // all or nothing
}

std::wstring self_path() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, length);
}

// Starts this program again with `args`; with `keep_streams` the child shares our standard
// handles, else it has none. Returns the child's pid, or 0.
DWORD start_self(const std::wstring& args, bool keep_streams) {
  const std::wstring self = self_path();
  std::wstring command = L"\"" + self + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  if (keep_streams) {
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  // The child shares our console, or has none: a console of its own would add a console host
  // to the job, which the tests would then have to tell apart from the children.
  const DWORD flags = keep_streams ? 0 : DETACHED_PROCESS;
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, keep_streams ? TRUE : FALSE,
                      flags, nullptr, nullptr, &startup, &created)) {
    return 0;
  }
  CloseHandle(created.hThread);
  CloseHandle(created.hProcess);
  return created.dwProcessId;
}

std::wstring quoted(const std::string& arg) {
  return L"\"" + to_wide(arg) + L"\"";
}

// Runs this program again with `args`, sharing our standard handles, and waits for it; its exit
// code, or 1 when it could not be started.
int run_self(const std::vector<std::string>& args) {
  const std::wstring self = self_path();
  std::wstring command = L"\"" + self + L"\"";
  for (const std::string& arg : args)
    command += L" " + quoted(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &created))
    return 1;
  CloseHandle(created.hThread);
  WaitForSingleObject(created.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(created.hProcess, &code);
  CloseHandle(created.hProcess);
  return static_cast<int>(code);
}

// A socket bound to loopback: to `port`, or to an ephemeral one when it is 0; INVALID_SOCKET
// with WSAGetLastError set when that fails.
SOCKET bind_loopback(const std::string& kind, std::uint16_t port) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started)
    return INVALID_SOCKET;
  const int family = kind == "tcp6" || kind == "udp6" ? AF_INET6 : AF_INET;
  const bool tcp = kind == "tcp4" || kind == "tcp6";
  SOCKET s = socket(family, tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET)
    return s;
  const ostrel::base::SocketAddress address = ostrel::base::loopback_address(family, port);
  if (bind(s, address.get(), address.size) != 0 || (tcp && listen(s, 4) != 0)) {
    const int error = WSAGetLastError();
    closesocket(s);
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  return s;
}

std::uint16_t bound_port(SOCKET s) {
  ostrel::base::SocketAddress address;
  getsockname(s, address.get(), &address.size);
  return address.port();
}

[[noreturn]] void usage() {
  write_all(STD_ERROR_HANDLE,
            "usage: ostrel-test-helper STEP [ARGS]... (see the source for the steps)\n");
  ExitProcess(100);
}

int run(const std::vector<std::string>& args) {
  std::size_t i = 0;
  auto next = [&]() -> std::string {
    if (i >= args.size())
      usage();
    return args[i++];
  };
  if (args.empty())
    usage();
  while (i < args.size()) {
    const std::string step = next();
    if (ostrel::tools::run_text_step(step, next, [](int stream, const std::string& text) {
          write_all(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, text);
        }))
      continue;
    if (step == "sleep") {
      sleep_ms(std::atol(next().c_str()));
    } else if (step == "exit") {
      ExitProcess(static_cast<UINT>(std::stol(next())));
    } else if (step == "ignore-term") {
      // Nothing to ignore.
    } else if (step == "spawn-child") {
      const std::string ms = next();
      const std::string file = next();
      const DWORD pid = start_self(L"sleep " + to_wide(ms), /*keep_streams=*/true);
      if (pid != 0 && file != "-")
        write_file(file, std::to_string(pid));
    } else if (step == "daemonise") {
      const std::string ms = next();
      const std::string file = next();
      start_self(L"pid " + quoted(file) + L" sleep " + to_wide(ms), /*keep_streams=*/false);
    } else if (step == "pid") {
      write_file(next(), std::to_string(GetCurrentProcessId()));
    } else if (step == "touch") {
      write_file(next(), "");
    } else if (step == "wait-file") {
      const std::wstring file = to_wide(next());
      while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(5);
    } else if (step == "env") {
      const std::wstring name = to_wide(next());
      std::wstring value(32768, L'\0');
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), 32768);
      if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        out("(unset)\n");
      } else {
        value.resize(length);
        out(from_wide(value) + "\n");
      }
    } else if (step == "cwd") {
      wchar_t folder[MAX_PATH];
      const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
      out(from_wide(std::wstring(folder, length)) + "\n");
    } else if (step == "close-out") {
      CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
      CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    } else if (step == "fork") {
      return run_self(
          std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()));
    } else if (step == "burn") {
      const long ms = std::atol(next().c_str());
      const ULONGLONG start = GetTickCount64();
      for (unsigned long spin = 0;; ++spin) {
        asm volatile("" ::: "memory");  // the loop is the work: keep it
        if (ms >= 0 && spin % 100000 == 0 && GetTickCount64() - start >= static_cast<ULONGLONG>(ms))
          break;
      }
    } else if (step == "alloc") {
      const SIZE_T bytes = static_cast<SIZE_T>(std::atol(next().c_str())) << 20;
      auto* block = static_cast<volatile char*>(
          VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
      for (SIZE_T at = 0; block != nullptr && at < bytes; at += 4096)
        block[at] = 1;
    } else if (step == "listen") {
      const std::string kind = next();
      const std::string file = next();
      const SOCKET s = bind_loopback(kind, 0);
      write_file(file, s == INVALID_SOCKET ? "error " + std::to_string(WSAGetLastError())
                                           : std::to_string(bound_port(s)));
    } else if (step == "listen-on") {
      const std::string port = next();
      if (bind_loopback("tcp4", static_cast<std::uint16_t>(std::atoi(port.c_str()))) ==
          INVALID_SOCKET) {
        write_all(STD_ERROR_HANDLE,
                  "Error: listen EADDRINUSE: address already in use 127.0.0.1:" + port + "\n");
        return 1;
      }
    } else if (step == "oem") {
      const std::wstring text = L"Gr\u00fc\u00dfe, caf\u00e9";
      const int length = static_cast<int>(text.size());
      const int size =
          WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
      std::string bytes(static_cast<std::size_t>(size), '\0');
      WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), length, bytes.data(), size, nullptr, nullptr);
      out(bytes);
    } else if (step == "args") {
      while (i < args.size())
        out(args[i++] + "\n");
    } else if (step == "set-event") {
      const auto value = static_cast<std::uintptr_t>(std::stoull(next()));
      SetEvent(reinterpret_cast<HANDLE>(value));
    } else if (step == "signal") {
      HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, to_wide(next()).c_str());
      if (event != nullptr) {
        SetEvent(event);
        CloseHandle(event);
      }
    } else {
      usage();
    }
  }
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr)
    return 100;
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k)
    args.push_back(from_wide(argv[k]));
  LocalFree(argv);
  return run(args);
}

/*
 * Starts processes, groups them in jobs, reads their output and reports what they use, through
 * Win32 calls. spawn resolves the program, merges the environment, prepares the standard handles
 * the mode needs and calls CreateProcessW. In two modes the child starts suspended, which leaves
 * time for assign to put it in a job before resume lets it run. The runner types carry no Win32
 * handles themselves, so methods cast them back to the structs defined here, and the objects
 * passed in must have come from this host.
 */
#include "winproc/win_host.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "base/system_error.h"
#include "base/wide_string.h"
#include "runner/launch_line.h"
#include "winproc/environment_block.h"
#include "winproc/job_object.h"
#include "winproc/job_usage.h"
#include "winproc/oem.h"
#include "winproc/startup_info.h"
#include "winproc/unique_handle.h"

namespace ostrel::winproc {

namespace {

using runner::SpawnMode;

struct WinProcess : runner::Process {
  UniqueHandle process;
  UniqueHandle thread;  // kept with the process, never used: resuming works on the whole process
};

struct WinPipeReader : runner::PipeReader {
  UniqueHandle read_end;
};

struct WinJob : runner::Job {
  UniqueHandle job;
};

// The cast is unchecked, so the argument must be a WinProcess such as spawn creates. The returned
// handle is borrowed: it stays owned by the object and must not be closed or outlive it.
HANDLE process_handle(runner::Process& process) {
  return static_cast<WinProcess&>(process).process.get();
}

HANDLE job_handle(runner::Job& job) {
  return static_cast<WinJob&>(job).job.get();
}

// Codes for a missing or malformed path become not_found; the rest, such as access denied, become
// other. The system's text goes along in both cases.
base::Error spawn_error(DWORD code) {
  const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                       code == ERROR_BAD_PATHNAME || code == ERROR_INVALID_NAME;
  return {missing ? base::ErrorCode::not_found : base::ErrorCode::other,
          base::system_error_text(static_cast<int>(code))};
}

base::Error last_spawn_error() {
  return spawn_error(GetLastError());
}

// The colon counts as well, so a drive-relative name such as C:tool is used as written and not
// searched for.
bool has_directory_part(std::wstring_view program) {
  return program.find_first_of(L"\\/:") != std::wstring_view::npos;
}

// Only a dot after the last separator counts. In C:\v1.2\tool the name is tool, which has no
// extension although its folder has a dot, so resolve_program appends .exe.
bool has_extension(std::wstring_view program) {
  const std::size_t name_start = program.find_last_of(L"\\/:");
  const std::wstring_view name =
      name_start == std::wstring_view::npos ? program : program.substr(name_start + 1);
  return name.find(L'.') != std::wstring_view::npos;
}

// SearchPathW returns the length without the NUL when the path fits, but the size with the NUL
// when it does not. A path of 299 characters thus returns 300 against a buffer of MAX_PATH (260),
// and the second call, given 300, returns 299. A second result that still does not fit counts as
// not found.
std::optional<std::wstring> search_path(const wchar_t* path, const std::wstring& name) {
  std::array<wchar_t, MAX_PATH> found{};
  const DWORD length = SearchPathW(path, name.c_str(), L".exe", static_cast<DWORD>(found.size()),
                                   found.data(), nullptr);
  if (length > 0 && length < found.size())
    return std::wstring(found.data(), length);
  if (length >= found.size()) {
    std::wstring longer(length, L'\0');
    const DWORD written = SearchPathW(path, name.c_str(), L".exe", length, longer.data(), nullptr);
    if (written > 0 && written < length) {
      longer.resize(written);
      return longer;
    }
  }
  return std::nullopt;
}

// The executable CreateProcessW is given. A name with a folder is used as written (with ".exe"
// when it has no extension); a bare name is looked up the way process creation does (the
// application's folder, the current folder, the system folders, then PATH), and then in the
// launch's own PATH when it sets one, since that is where the user put the tool.
base::Result<std::wstring> resolve_program(const runner::LaunchSpec& spec) {
  std::wstring program = base::to_wide(spec.program);
  if (program.empty())
    return std::unexpected(spawn_error(ERROR_FILE_NOT_FOUND));
  if (has_directory_part(program))
    return has_extension(program) ? program : program + L".exe";
  if (auto found = search_path(nullptr, program))
    return *found;
  // Walked from the end because a later pair wins in the child's environment too. The first PATH
  // met this way decides: if the program is not in it, earlier PATH pairs are not tried.
  for (auto it = spec.env.rbegin(); it != spec.env.rend(); ++it) {
    if (CompareStringOrdinal(base::to_wide(it->first).c_str(), -1, L"PATH", -1, TRUE) ==
        CSTR_EQUAL) {
      if (auto found = search_path(base::to_wide(it->second).c_str(), program))
        return *found;
      break;
    }
  }
  return std::unexpected(spawn_error(ERROR_FILE_NOT_FOUND));
}

// split_environment_block copies the strings, so the system's block can be freed before the merge.
// If no block could be had, the child gets only the launch's own variables.
std::wstring child_environment(const runner::LaunchSpec& spec) {
  wchar_t* inherited = GetEnvironmentStringsW();
  std::vector<std::wstring> entries = split_environment_block(inherited);
  if (inherited != nullptr)
    FreeEnvironmentStringsW(inherited);
  return environment_block(entries, spec.env);
}

UniqueHandle open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

struct Pipe {
  UniqueHandle read_end;   // stays here, not inheritable
  UniqueHandle write_end;  // the child's, inheritable
};

// CreatePipe gives both ends the same inheritance, so both start inheritable and the read end is
// then switched back. If that fails, both ends close on return and the last error survives for
// spawn to report.
std::optional<Pipe> create_pipe() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
    return std::nullopt;
  Pipe pipe{UniqueHandle(read_end), UniqueHandle(write_end)};
  if (!SetHandleInformation(pipe.read_end.get(), HANDLE_FLAG_INHERIT, 0))
    return std::nullopt;
  return pipe;
}

// A child started with CREATE_SUSPENDED runs nothing until resume is called; in the other two
// modes it runs as soon as it is created.
DWORD mode_flags(SpawnMode mode) {
  switch (mode) {
    case SpawnMode::captured:
      return CREATE_NO_WINDOW | CREATE_SUSPENDED;
    case SpawnMode::terminal_supervised:
      return CREATE_NEW_CONSOLE | CREATE_SUSPENDED;
    case SpawnMode::console_handoff:
      return CREATE_NEW_CONSOLE;
    case SpawnMode::detached_tool:
      return CREATE_NO_WINDOW;
  }
  return 0;
}

}  // namespace

base::Result<runner::Spawned> WinHost::spawn(const runner::LaunchSpec& spec, SpawnMode mode) {
  auto application = resolve_program(spec);
  if (!application)
    return std::unexpected(application.error());
  // CreateProcessW may write into the command line it is given, so this string must stay
  // modifiable.
  std::wstring command = base::to_wide(runner::windows_command_line(spec));
  std::wstring environment = child_environment(spec);
  const std::wstring cwd = base::to_wide(spec.cwd);

  // The child's ends of its standard handles; closed here once the child holds its copies.
  UniqueHandle input;
  UniqueHandle output;
  UniqueHandle error;
  std::optional<Pipe> stdout_pipe;
  std::optional<Pipe> stderr_pipe;
  StartupInfo startup;
  // The other two modes set no handles: the child gets its new console for input and output, and
  // inherits nothing from this process.
  if (mode == SpawnMode::captured || mode == SpawnMode::detached_tool) {
    input = open_null_device(GENERIC_READ);
    if (!input)
      return std::unexpected(last_spawn_error());
    if (mode == SpawnMode::captured) {
      stdout_pipe = create_pipe();
      if (!stdout_pipe)
        return std::unexpected(last_spawn_error());
      stderr_pipe = create_pipe();
      if (!stderr_pipe)
        return std::unexpected(last_spawn_error());
      // Both write ends now belong to locals and close when spawn returns. One left open here
      // would keep read from ever seeing ERROR_BROKEN_PIPE, even after the child had ended.
      output = std::move(stdout_pipe->write_end);
      error = std::move(stderr_pipe->write_end);
    } else {
      output = open_null_device(GENERIC_WRITE);
      if (!output)
        return std::unexpected(last_spawn_error());
    }
    // In detached_tool mode `error` is empty, so output and error share the one null device
    // handle.
    HANDLE error_handle = error ? error.get() : output.get();
    if (!startup.set_standard_handles(input.get(), output.get(), error_handle))
      return std::unexpected(last_spawn_error());
  }

  // The environment block is UTF-16; without CREATE_UNICODE_ENVIRONMENT, CreateProcessW would read
  // it as ANSI text.
  const DWORD flags = mode_flags(mode) | CREATE_UNICODE_ENVIRONMENT | startup.creation_flags();
  PROCESS_INFORMATION created{};
  if (!CreateProcessW(application->c_str(), command.data(), nullptr, nullptr,
                      startup.inherit_handles(), flags, environment.data(),
                      cwd.empty() ? nullptr : cwd.c_str(), startup.get(), &created)) {
    return std::unexpected(last_spawn_error());
  }

  auto process = std::make_unique<WinProcess>();
  process->process.reset(created.hProcess);
  process->thread.reset(created.hThread);
  runner::Spawned spawned;
  spawned.process = std::move(process);
  if (mode == SpawnMode::captured) {
    auto out = std::make_unique<WinPipeReader>();
    out->read_end = std::move(stdout_pipe->read_end);
    auto err = std::make_unique<WinPipeReader>();
    err->read_end = std::move(stderr_pipe->read_end);
    spawned.stdout_reader = std::move(out);
    spawned.stderr_reader = std::move(err);
  }
  return spawned;
}

// The member hides the free function of the same name, so the call needs its winproc:: qualifier
// or it would call itself; the same goes for job_process_ids and decode_oem below. The handle
// lives in the returned object, and when that goes the handle closes, which ends the processes
// still in the job.
runner::JobHandle WinHost::create_kill_on_close_job() {
  UniqueHandle handle = winproc::create_kill_on_close_job();
  if (!handle)
    return nullptr;
  auto job = std::make_shared<WinJob>();
  job->job = std::move(handle);
  return job;
}

// For a suspended child this belongs before resume: processes it starts before it is assigned do
// not join the job.
bool WinHost::assign(runner::Job& job, runner::Process& process) {
  return AssignProcessToJobObject(job_handle(job), process_handle(process)) != FALSE;
}

base::Result<void> WinHost::resume(runner::Process& process) {
  // Resumes every thread of the process at once; not in the SDK's import libraries.
  using NtResumeProcessFn = LONG(NTAPI*)(HANDLE);
  // Looked up once, on the first call, and kept; initialisation of a local static is thread-safe.
  // GetModuleHandleW adds no reference to the module, so there is nothing to free.
  static const auto nt_resume_process = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "NtResumeProcess") : nullptr;
    return reinterpret_cast<NtResumeProcessFn>(reinterpret_cast<void*>(proc));
  }();
  // The result is an NTSTATUS, negative on failure. On either failure the process is left as it
  // is, so ending it falls to the caller.
  if (nt_resume_process == nullptr || nt_resume_process(process_handle(process)) < 0)
    return base::fail(base::ErrorCode::not_resumed, {});
  return {};
}

// While the process handle is open Windows does not give the pid to another process, so the number
// stays unambiguous even after the process has ended.
std::uint32_t WinHost::process_id(runner::Process& process) {
  return GetProcessId(process_handle(process));
}

// The process then reports exit code 1 through wait. TerminateProcess returns before the process
// is fully gone, so a caller that needs it ended still has to wait.
void WinHost::kill(runner::Process& process) {
  // Fails with access denied when the process has already ended, which is fine.
  TerminateProcess(process_handle(process), 1);
}

// Blocks without a time limit. The wait has to come first, since GetExitCodeProcess gives
// STILL_ACTIVE (259) for a running process. Codes above the signed range turn negative: 0xC0000005
// is returned as -1073741819.
std::optional<std::int32_t> WinHost::wait(runner::Process& process) {
  HANDLE handle = process_handle(process);
  if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(handle, &code))
    return std::nullopt;
  return static_cast<std::int32_t>(code);
}

bool WinHost::terminate_job(runner::Job& job) {
  return TerminateJobObject(job_handle(job), 1) != FALSE;
}

std::vector<std::uint32_t> WinHost::job_process_ids(runner::Job& job) {
  return winproc::job_process_ids(job_handle(job));
}

std::vector<std::optional<runner::TreeUsage>> WinHost::sample_usage(
    std::span<runner::Job* const> jobs) {
  std::vector<std::optional<runner::TreeUsage>> out;
  if (jobs.empty())
    return out;
  // The tables cover the whole system, so they are read once and matched against each job's pids
  // instead of being fetched again per job.
  const std::vector<OwnedPort> ports = listening_ports();
  for (runner::Job* job : jobs) {
    const HANDLE handle = job_handle(*job);
    std::optional<std::uint64_t> cpu = job_cpu_time_us(handle);
    if (!cpu) {
      // An empty entry keeps the results in step with `jobs`, so that a caller can pair them by
      // index.
      out.emplace_back();
      continue;
    }
    runner::TreeUsage usage;
    usage.cpu_time_us = *cpu;
    // At most kMaxJobProcessIds pids come back. In a larger tree the process count, memory and
    // ports cover only those, while the CPU time covers the whole job.
    const std::vector<std::uint32_t> pids = winproc::job_process_ids(handle);
    for (std::uint32_t pid : pids) {
      if (runner::is_console_host(image_base_name(pid)))
        continue;  // the system's, not the command's
      ++usage.processes;
      // Working sets include shared pages, so a page used by two processes is counted twice. A
      // process that can no longer be opened adds 0.
      usage.memory_bytes += process_memory_bytes(pid);
    }
    for (const OwnedPort& owned : ports)
      if (std::find(pids.begin(), pids.end(), owned.pid) != pids.end())
        usage.ports.push_back(owned.port);
    runner::normalise_ports(usage.ports);
    out.push_back(std::move(usage));
  }
  return out;
}

std::vector<runner::PortHolder> WinHost::port_holders(std::uint16_t port) {
  std::vector<std::uint32_t> pids;
  for (const OwnedPort& owned : listening_ports())
    if (owned.port.port == port)
      pids.push_back(owned.pid);
  // A process may own several rows for one port, for instance over IPv4 and IPv6. std::unique
  // removes only neighbours, so the sort has to come first: 12, 7, 12 becomes 7, 12, 12 and then
  // 7, 12.
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  std::vector<runner::PortHolder> holders;
  for (std::uint32_t pid : pids)
    holders.push_back({pid, image_base_name(pid)});
  return holders;
}

std::string WinHost::image_base_name(std::uint32_t pid) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process)
    return {};
  std::array<wchar_t, 1024> path{};
  // Goes in as the capacity in characters and comes back as the path's length without the NUL. A
  // path that does not fit makes the query fail, and the name is then empty.
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &size))
    return {};
  const std::wstring_view image(path.data(), size);
  const std::size_t slash = image.find_last_of(L'\\');
  return base::from_wide(slash == std::wstring_view::npos ? image : image.substr(slash + 1));
}

base::Result<std::size_t> WinHost::read(runner::PipeReader& reader, std::span<char> buffer) {
  HANDLE handle = static_cast<WinPipeReader&>(reader).read_end.get();
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so a larger buffer is offered only in part. The caller must go
  // by the returned count, not by the buffer's size.
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  if (ReadFile(handle, buffer.data(), wanted, &got, nullptr))
    return got;
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_BROKEN_PIPE:  // every write end is closed
      return 0;
    // The read was cancelled; it gets its own error code so that it is not taken for end of stream
    // or a failed pipe.
    case ERROR_OPERATION_ABORTED:
      return base::fail(base::ErrorCode::interrupted, {});
    default:
      return base::fail(base::ErrorCode::io, base::system_error_text(static_cast<int>(error)));
  }
}

// A failed start is not reported: the result is discarded together with its error.
void WinHost::run_detached(const std::string& program, const std::vector<std::string>& args) {
  runner::LaunchSpec spec;
  spec.program = program;
  for (const std::string& arg : args)
    spec.args.push_back({arg, false});
  // Handles close when the result goes; the tool runs on by itself.
  (void)spawn(spec, SpawnMode::detached_tool);
}

std::optional<std::string> WinHost::decode_oem(std::string_view bytes) {
  return winproc::decode_oem(bytes);
}

std::optional<std::string> WinHost::env_var(const std::string& name) {
  const std::wstring wide_name = base::to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // Both an empty value and a failure return 0, and only the last error tells them apart. It is
    // cleared first so that an old ERROR_ENVVAR_NOT_FOUND cannot make an empty variable look
    // unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
      value.clear();  // set, but empty
      break;
    }
    // On success the length leaves out the NUL, so it is smaller than the buffer. A value of 256
    // characters first returns 257, the buffer grows to 257, and the next call returns 256. The
    // loop also covers a value that grows between calls.
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // too small: `length` includes the terminating NUL
  }
  // Windows lets a value hold unpaired surrogates, which have no UTF-8 form; such a variable is
  // reported as if it were not set.
  if (!base::is_valid_utf16(value))
    return std::nullopt;
  return base::from_wide(value);
}

// False also covers a path that could not be opened or queried, so it does not prove that no
// folder is there.
bool WinHost::is_directory(const std::string& path) {
  // Opening the path follows links, so a link to a folder counts as the folder it leads to;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
  UniqueHandle file(CreateFileW(base::to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file)
    return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info))
    return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace ostrel::winproc

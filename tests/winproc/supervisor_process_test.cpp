// The supervisor's real-process suite on the Win32 host.
#include "fakes/supervisor_process_suite.h"
#include "win_test_support.h"

namespace ostrel::winproc {
namespace {

using fakes::SupervisorProcessSuite;

// Crash codes of Windows processes are explained after the exit line.
class WindowsExitReasons : public SupervisorProcessSuite {};

// An unsigned status does not fit the signed exit code, so it is passed on as the same 32 bits:
// 0xC0000005 becomes -1073741819 and 0xC000013A becomes -1073741510.
TEST_P(WindowsExitReasons, CrashCodesAreExplained) {
  struct Case {
    const char* id;
    std::uint32_t status;
    const char* reason;
  };
  const Case kCases[] = {
      {"av", 0xC0000005u, "Ended by STATUS_ACCESS_VIOLATION (access violation)"},
      {"ctrl-c", 0xC000013Au, "Ended by STATUS_CONTROL_C_EXIT (ended with Ctrl+C)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const auto code = static_cast<std::int32_t>(c.status);
    const std::vector<std::string> log = run_to_end(c.id, "exit " + std::to_string(code), "failed");
    // The index below is size() - 2, which would wrap round on a shorter log.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Exited with code " + std::to_string(code));
    EXPECT_EQ(log.back(), c.reason);
    EXPECT_EQ(supervisor_->status(c.id)->exit_reason, c.reason);
  }
}

// The derived fixture needs an instantiation of its own. The one below runs the tests of the
// shared suite and does not include the crash codes.
INSTANTIATE_TEST_SUITE_P(Windows, WindowsExitReasons,
                         ::testing::Values(testing::win32_host_factory()),
                         fakes::host_factory_name);

INSTANTIATE_TEST_SUITE_P(Windows, SupervisorProcessSuite,
                         ::testing::Values(testing::win32_host_factory()),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::winproc

// The supervisor's real-process suite on the Win32 host.
#include "fakes/supervisor_process_suite.h"
#include "win_test_support.h"

namespace ostrel::winproc {
namespace {

using fakes::SupervisorProcessSuite;

INSTANTIATE_TEST_SUITE_P(Windows, SupervisorProcessSuite,
                         ::testing::Values(testing::win32_host_factory()),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::winproc

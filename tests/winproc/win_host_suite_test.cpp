// The shared process-host suite, run on the Win32 host.
#include "fakes/process_host_suite.h"
#include "win_test_support.h"

namespace ostrel::winproc {
namespace {

using fakes::ProcessHostSuite;

INSTANTIATE_TEST_SUITE_P(Windows, ProcessHostSuite,
                         ::testing::Values(testing::win32_host_factory()),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::winproc

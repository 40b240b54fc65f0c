// The shared process-host suite, run on the Win32 host.
#include <memory>

#include "fakes/process_host_suite.h"
#include "win_test_support.h"
#include "winproc/win_host.h"

namespace ostrel::winproc {
namespace {

using fakes::ProcessHostSuite;

INSTANTIATE_TEST_SUITE_P(Windows, ProcessHostSuite,
                         ::testing::Values(fakes::HostFactory{
                             "win32", [] { return std::make_unique<WinHost>(); },
                             testing::helper_path(), testing::running_under_wine()}),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::winproc

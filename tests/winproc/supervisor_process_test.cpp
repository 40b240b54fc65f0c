// The supervisor's real-process suite on the Win32 host.
#include <memory>

#include "fakes/supervisor_process_suite.h"
#include "win_test_support.h"
#include "winproc/win_host.h"

namespace ostrel::winproc {
namespace {

using fakes::SupervisorProcessSuite;

INSTANTIATE_TEST_SUITE_P(Windows, SupervisorProcessSuite,
                         ::testing::Values(fakes::HostFactory{
                             "win32", [] { return std::make_unique<WinHost>(); },
                             testing::helper_path(), testing::running_under_wine()}),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::winproc

// The shared tree-usage suite, run on the Win32 host.
#include "fakes/tree_usage_suite.h"

#include "win_test_support.h"

namespace ostrel::winproc {
namespace {

using fakes::TreeUsageSuite;

INSTANTIATE_TEST_SUITE_P(Windows, TreeUsageSuite, ::testing::Values(testing::win32_host_factory()),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::winproc

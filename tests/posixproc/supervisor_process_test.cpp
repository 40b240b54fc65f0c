// The supervisor's real-process suite on the Linux host, with and without cgroups.
#include "fakes/supervisor_process_suite.h"
#include "posixproc/posix_host.h"

namespace ostrel::posixproc {
namespace {

using fakes::SupervisorProcessSuite;

const std::string kBin = OSTREL_BIN_DIR;

std::unique_ptr<runner::ProcessHost> make_host(bool cgroups) {
  PosixHostOptions options;
  options.helper_path = kBin + "/ostrel-job";
  options.use_cgroups = cgroups;
  return std::make_unique<PosixHost>(options);
}

const fakes::HostFactory kFactories[] = {
    {"cgroup", [] { return make_host(true); }, kBin + "/ostrel-test-helper"},
    {"no_cgroup", [] { return make_host(false); }, kBin + "/ostrel-test-helper"},
};

INSTANTIATE_TEST_SUITE_P(Linux, SupervisorProcessSuite, testing::ValuesIn(kFactories),
                         fakes::host_factory_name);

}  // namespace
}  // namespace ostrel::posixproc

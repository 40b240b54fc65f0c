#include "winproc/job_object.h"

#include <cstddef>
#include <cstring>

namespace ostrel::winproc {

UniqueHandle create_kill_on_close_job() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job)
    return {};
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return {};
  }
  return job;
}

std::vector<std::uint32_t> job_process_ids(HANDLE job) {
  // JOBOBJECT_BASIC_PROCESS_ID_LIST declares its id array with one element. Reading entries past
  // the first through that member is undefined behaviour the optimiser may act on, so the list
  // is a raw buffer and the ids are copied out of it at their offsets.
  constexpr std::size_t kIdsOffset = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
  constexpr std::size_t kCountOffset =
      offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, NumberOfProcessIdsInList);
  alignas(JOBOBJECT_BASIC_PROCESS_ID_LIST) unsigned char
      buffer[kIdsOffset + kMaxJobProcessIds * sizeof(ULONG_PTR)] = {};

  // With more than 64 processes the call fails with ERROR_MORE_DATA but still fills the list,
  // so its result is not looked at; a failed query leaves the count at zero.
  QueryInformationJobObject(job, JobObjectBasicProcessIdList, buffer, sizeof buffer, nullptr);

  DWORD listed = 0;
  std::memcpy(&listed, buffer + kCountOffset, sizeof listed);
  const std::size_t count = listed < kMaxJobProcessIds ? listed : kMaxJobProcessIds;
  const unsigned char* ids = buffer + kIdsOffset;

  std::vector<std::uint32_t> pids;
  pids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ULONG_PTR id = 0;
    std::memcpy(&id, ids + i * sizeof(ULONG_PTR), sizeof id);
    pids.push_back(static_cast<std::uint32_t>(id));
  }
  return pids;
}

}  // namespace ostrel::winproc

#include "posixproc/helper_location.h"

#include <system_error>

namespace ostrel::posixproc {

namespace fs = std::filesystem;

fs::path job_helper_for(const fs::path& program) {
  std::error_code error;
  fs::path real = fs::canonical(program, error);
  const fs::path dir = (error ? program : real).parent_path();
  fs::path installed = dir.parent_path() / "libexec" / "ostrel" / "ostrel-job";
  if (fs::is_regular_file(installed, error))
    return installed;
  return dir / "ostrel-job";
}

fs::path running_job_helper() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return job_helper_for(error ? fs::path("./ostrel") : self);
}

}  // namespace ostrel::posixproc

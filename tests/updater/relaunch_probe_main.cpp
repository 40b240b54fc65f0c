// Stands in for a new version of the application in the install tests: writes the arguments it
// was started with, one per line, to the file named by OSTREL_RELAUNCH_OUT (written beside it,
// then renamed, so a reader never sees half of it). The file is named in the environment, not
// the arguments, because the app refuses arguments it does not know.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("OSTREL_RELAUNCH_OUT");
  if (out == nullptr)
    return 2;
  const std::string target = out;
  const std::string staged = target + ".tmp";
  {
    std::ofstream file(staged, std::ios::trunc);
    for (int i = 1; i < argc; ++i)
      file << argv[i] << '\n';
    if (!file)
      return 1;
  }
  return std::rename(staged.c_str(), target.c_str()) == 0 ? 0 : 1;
}

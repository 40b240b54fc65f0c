// Stands in for a new version of the application in the install tests: writes the arguments it
// was started with, one per line, to the file named by its first argument (written beside it,
// then renamed, so a reader never sees half of it).
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  const std::string target = argv[1];
  const std::string staged = target + ".tmp";
  {
    std::ofstream out(staged, std::ios::trunc);
    for (int i = 1; i < argc; ++i)
      out << argv[i] << '\n';
    if (!out)
      return 1;
  }
  return std::rename(staged.c_str(), target.c_str()) == 0 ? 0 : 1;
}

// Installs an unpacked-and-swapped bundle update the way the updater does, for the kill -9 tests:
// removes leftovers, unpacks the archive beside the tree, swaps it in, removes the old tree.
//
// usage: updater_swap_probe ARCHIVE ROOT
#include <cstdio>

#include "updater/bundle.h"
#include "updater/elf_kind.h"

int main(int argc, char** argv) {
  using namespace ostrel::updater;
  if (argc != 3)
    return 2;
  const auto running = running_elf_kind();
  if (!running)
    return 3;
  remove_update_leftovers(argv[2]);
  auto staged = StagedBundle::unpack(argv[1], argv[2], *running);
  if (!staged) {
    std::fprintf(stderr, "%s\n", staged.error().message.c_str());
    return 1;
  }
  if (auto committed = staged->commit(); !committed) {
    std::fprintf(stderr, "%s\n", committed.error().message.c_str());
    return 1;
  }
  return 0;
}

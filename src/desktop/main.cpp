// ostrel: store, run and watch your commands.
#include "base/allocator.h"
#include "desktop/application.h"

int main(int argc, char** argv) {
  ostrel::base::tune_allocator();
  return ostrel::desktop::run_application(argc, argv);
}

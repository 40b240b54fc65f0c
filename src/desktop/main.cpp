// ostrel: store, run and watch your commands.
#include "base/allocator.h"
#include "desktop/application.h"
#include "desktop/page_process_environment.h"

int main(int argc, char** argv) {
  ostrel::base::tune_allocator();
  ostrel::desktop::set_page_process_environment();
  return ostrel::desktop::run_application(argc, argv);
}

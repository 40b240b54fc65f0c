// ostrel: store, run and watch your commands.
#include "desktop/application.h"

int main(int argc, char** argv) {
  return ostrel::desktop::run_application(argc, argv);
}

// Compiled (never linked) by the build checks in this folder: a caller that drops a returned
// Result must not build under -Werror, and one that looks at it, or drops it with (void), must.
#include "base/result.h"

ostrel::base::Result<int> parse_port();
ostrel::base::Result<void> save_catalogue();

int caller() {
#if OSTREL_DROP == 1
  parse_port();
#elif OSTREL_DROP == 2
  save_catalogue();
#else
  (void)save_catalogue();
  if (auto port = parse_port())
    return *port;
#endif
  return 0;
}

// Settings for the page's web process. WebKit has no interface for them: the web process reads
// them from the environment it inherits when it starts. They are put into this process's
// environment before any thread runs and taken out again once the page's process has started, so
// that no supervised command inherits them.
#pragma once

namespace ostrel::desktop {

// Sets each setting the user has not set already. Call at the start of main.
void set_page_process_environment();

// Takes back out what set_page_process_environment put in. Call once the page's process has
// started and before the core starts its threads.
void clear_page_process_environment();

}  // namespace ostrel::desktop

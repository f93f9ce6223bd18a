// The program's frame: command line, log subscriber, the shell with its command dispatcher,
// window-event handler and setup step, then the main loop.
#pragma once

namespace zuv {

// Parses the command line ("--headless", "--port N"), runs the program and returns its exit code.
int run(int argc, char** argv);

}  // namespace zuv

// ZUV-RTTY: RTTY contest operation with a TCI radio.
#include <unistd.h>

#include "app/run.h"

int main(int argc, char** argv) {
  int code = zuv::run(argc, argv);
  // Threads and tasks are never joined: they end with the process.
  _exit(code);
}

// Adds QSOs to the active log one after another, printing "ready" once and then the number of
// each add that was answered with success, until it is killed. Usage: log_kill_driver <app-data-folder> <first-number>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "log_storage/commands.h"
#include "log_storage/store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::filesystem::path dir = argv[1];
  long n = std::stol(argv[2]);
  auto store = zuv::logs::log_store_load(dir);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return 1;
  }
  const std::string log_id = store->index.active;
  if (::write(1, "ready\n", 6) < 0) return 1;
  for (;; ++n) {
    zuv::logs::Qso q;
    q.id = "q" + std::to_string(n);
    q.ts = n;
    q.call = "K" + std::to_string(n);
    q.freqHz = 14085000;
    q.band = "20m";
    q.mode = "RTTY";
    q.rstSent = q.rstRcvd = "599";
    q.serialSent = static_cast<uint32_t>(n);
    auto r = zuv::logs::log_op_locked(dir, log_id, zuv::logs::LogOpAdd{q});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    std::string line = std::to_string(n) + "\n";
    if (::write(1, line.data(), line.size()) < 0) return 1;
  }
}

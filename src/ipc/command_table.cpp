/*
 * Builds the command table on the first call and hands out that same table afterwards, with each
 * area adding its own rows in turn.
 */
#include "ipc/command_areas.h"

namespace zuv::ipc {

const CommandTable& command_table() {
  // The initialiser of a local static runs once even if several threads call first; the others
  // wait for it.
  static const CommandTable table = [] {
    CommandTable t;
    register_settings_commands(t);
    register_files_commands(t);
    register_rtty_commands(t);
    register_scp_commands(t);
    register_log_commands(t);
    register_tx_commands(t);
    register_tci_commands(t);
    register_credentials_commands(t);
    register_adif_commands(t);
    register_recorder_commands(t);
    register_calldb_commands(t);
    register_callhistory_commands(t);
    register_cty_commands(t);
    register_cluster_commands(t);
    register_updater_commands(t);
    register_skimmer_commands(t);
    return t;
  }();
  return table;
}

}  // namespace zuv::ipc

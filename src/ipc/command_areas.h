// Each area registers its own rows of the command table in its own file (commands_<area>.cpp);
// command_table.cpp calls every registration once.
#pragma once

#include "files/text_files.h"
#include "ipc/dispatch.h"

namespace zuv::ipc {

// The optional `continued` and `more` of a command that takes a file too long for one message in
// parts (adif_write, save_file_text); both absent for a whole file.
Result<files::WritePart> write_part_arg(const Call& c);

void register_settings_commands(CommandTable& table);  // process-wide set_* values
void register_files_commands(CommandTable& table);     // fonts, folders, text files
void register_rtty_commands(CommandTable& table);      // RTTY parameters
void register_scp_commands(CommandTable& table);       // call store
void register_log_commands(CommandTable& table);       // contest log
void register_tx_commands(CommandTable& table);        // transmit
void register_tci_commands(CommandTable& table);       // radio link and radio spots
void register_credentials_commands(CommandTable& table);  // DX-cluster password
void register_adif_commands(CommandTable& table);      // ADIF files and the UDP link
void register_recorder_commands(CommandTable& table);     // recordings
void register_calldb_commands(CommandTable& table);       // call database
void register_callhistory_commands(CommandTable& table);  // contest call-history files
void register_cty_commands(CommandTable& table);          // country file
void register_cluster_commands(CommandTable& table);      // DX-cluster connection
void register_updater_commands(CommandTable& table);      // version check, download, install
void register_skimmer_commands(CommandTable& table);      // band skimmer

}  // namespace zuv::ipc

#include "commands/command_table.h"

#include "commands/engine/manifest.h"
#include "commands/engine/plugin_install.h"
#include "commands/selfupdate/self_update_commands.h"
#include "commands/shell/frontend_log.h"
#include "commands/shell/host_commands.h"
#include "commands/shell/install_config.h"
#include "commands/shell/session_store.h"

namespace ka {

std::vector<Command> command_table() {
  std::vector<Command> table;
  add_host_commands(table);
  add_frontend_log_commands(table);
  add_plugin_commands(table);
  add_self_update_commands(table);
  add_session_commands(table);
  add_install_config_commands(table);
  add_manifest_commands(table);
  return table;
}

}  // namespace ka

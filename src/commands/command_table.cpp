#include "command_table.h"

#include "frontend_log.h"
#include "host_commands.h"
#include "install_config.h"
#include "manifest.h"
#include "plugin_install.h"
#include "self_update_commands.h"
#include "session_store.h"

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

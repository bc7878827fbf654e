#include "command_table.h"

#include "frontend_log.h"
#include "host_commands.h"
#include "self_update_commands.h"

namespace ka {

std::vector<Command> command_table() {
  std::vector<Command> table;
  add_host_commands(table);
  add_frontend_log_commands(table);
  add_self_update_commands(table);
  return table;
}

}  // namespace ka

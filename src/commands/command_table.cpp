#include "command_table.h"

#include "host_commands.h"

namespace ka {

std::vector<Command> command_table() {
  std::vector<Command> table;
  add_host_commands(table);
  return table;
}

}  // namespace ka

// kestrune-cli with the self-update commands working on a temporary install location, so tests
// can install and relaunch end to end without touching the real one.
//   KA_TEST_INSTALL_LOCATION=/tmp/x/Kestrune Audio Download Manager.app ka-selfupdate-cli invoke ...
// The temporary folder is the system's (TMPDIR), as in the product.

#include <cstdlib>
#include <iostream>

#include "cli/cli_main.h"
#include "commands/selfupdate/self_update_commands.h"

int main(int argc, char** argv) {
  const char* location = std::getenv("KA_TEST_INSTALL_LOCATION");
  if (location == nullptr || *location == '\0') {
    std::cerr << "KA_TEST_INSTALL_LOCATION is not set" << std::endl;
    return 2;
  }
  std::vector<ka::Command> table;
  ka::add_self_update_commands(table, {location, {}});
  return ka::run_cli_main(argc, argv, std::move(table));
}

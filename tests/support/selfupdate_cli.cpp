// kestrune-cli with its self-update commands working on a temporary install location, so tests
// can install and relaunch end to end without touching the real one.
//   KA_TEST_INSTALL_LOCATION=/tmp/x/Kestrune Audio Download Manager.app ka-selfupdate-cli invoke ...
// The temporary folder is the system's (TMPDIR), as in the product.

#include <cstdlib>
#include <iostream>

#include "cli/cli_main.h"
#include "commands/command_table.h"

int main(int argc, char** argv) {
  const char* location = std::getenv("KA_TEST_INSTALL_LOCATION");
  if (location == nullptr || *location == '\0') {
    std::cerr << "KA_TEST_INSTALL_LOCATION is not set" << std::endl;
    return 2;
  }
  return ka::run_cli_main(argc, argv, ka::command_table({location, {}}));
}

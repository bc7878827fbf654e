// kestrune-cli: runs one command of the command table through the same dispatcher as the window.
//   kestrune-cli invoke COMMAND [ARGS_JSON]
// Result JSON on standard output (exit 0); "error: " + the command's message on standard error
// (exit 1); a rejected call or bad usage on standard error (exit 2). Progress lines and log
// records go to standard error.

#include "cli/cli_main.h"
#include "commands/command_table.h"

int main(int argc, char** argv) { return ka::run_cli_main(argc, argv, ka::command_table()); }

#pragma once
// Host tools started as child processes and found through PATH. Their standard input and
// output are the null device, so they never mix into the program's own output.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commands/base/result.h"

namespace ka {

struct ToolRun {
  int exit_status = -1;  // -1 when the tool ended by a signal
  std::string standard_error;
};

// Starts the tool, waits for it and collects its exit status and standard error.
// Fails with the system's error text only when the tool cannot be started.
Result<ToolRun> run_tool(const std::string& tool, const std::vector<std::string>& args);

// Starts the tool with these extra environment entries ("NAME=value", replacing inherited ones of
// the same name), collects its standard error and watches it for up to `limit`.
// Gives its run when it ended in that time, else nothing (it goes on and is reaped in the
// background). Fails with the system's error text only when the tool cannot be started.
Result<std::optional<ToolRun>> run_tool_for(const std::string& tool, const std::vector<std::string>& args,
                                            const std::vector<std::string>& extra_env,
                                            std::chrono::milliseconds limit);

}  // namespace ka

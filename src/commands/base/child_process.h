#pragma once
// Host tools started as child processes and found through PATH, all through one spawn step.
// Standard streams the caller does not read are the null device, so tools never mix into the
// program's own output (except a detached tool, which shares the program's streams).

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

// Starts the tool with standard input and error on the null device and waits for it to end.
// Returns everything it wrote on standard output, whatever its exit status; fails only when
// it cannot be started (the system's error text).
Result<std::string> run_tool_capturing(const std::string& tool, const std::vector<std::string>& args);

// Starts the tool as a child that inherits standard input, output and error, and returns at once.
// The child is reaped in the background so it never lingers as a zombie; nothing else about it is
// watched. The error is the system's text (for example when the tool is not on PATH).
Status spawn_detached(const std::string& tool, const std::vector<std::string>& args);

}  // namespace ka

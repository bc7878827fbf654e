#pragma once
// Running a host tool (found through PATH) to completion and collecting what it prints.

#include <string>
#include <vector>

#include "commands/base/result.h"

namespace ka {

// Starts tool with args, standard input and error on /dev/null, and waits for it to end.
// Returns everything it wrote on standard output, whatever its exit status; fails only when
// it cannot be started (the system's error text).
Result<std::string> run_tool_capturing(const std::string& tool, const std::vector<std::string>& args);

}  // namespace ka

#pragma once
// Runs any program (a copied CLI, a test build of it) the way run_cli runs kestrune-cli.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "run_cli.h"

namespace ka::test {

// env_prefix is placed before the command, e.g. "HOME=/x PATH=/y".
inline CliRun run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& env_prefix = "") {
  char err_path[] = "/tmp/ka-run-err-XXXXXX";
  int fd = mkstemp(err_path);
  if (fd >= 0) close(fd);
  std::string command = env_prefix + " " + shell_quote(program);
  for (const auto& arg : args) command += " " + shell_quote(arg);
  command += " 2>" + std::string(err_path);
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = slurp(err_path);
  std::remove(err_path);
  return run;
}

}  // namespace ka::test

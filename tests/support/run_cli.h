#pragma once
// Runs the real kestrune-cli and captures what it prints.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ka::test {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Runs any program (the CLI, a copy of it, a test build of it) and captures what it prints.
// env_prefix is placed before the command, e.g. "HOME=/x PATH=/y".
inline CliRun run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& env_prefix = "") {
  char err_path[] = "/tmp/ka-cli-err-XXXXXX";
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

// env_prefix is placed before the command, e.g. "PATH=/x".
inline CliRun run_cli(const std::vector<std::string>& args, const std::string& env_prefix = "") {
  return run_program(KA_CLI_PATH, args, env_prefix);
}

}  // namespace ka::test

/*
 * Finds which DAWs of the platform's table are running. running_daws picks the source by the
 * active profile: names gathered from /proc, or the output of ps. Both routes reduce each entry to
 * a lower-case base name with process_name, then daws_matching tests the names against the table
 * with that platform's rule. Processes or tools that cannot be read add no names and raise no
 * error.
 */
#include <algorithm>
#include <filesystem>
#include <span>

#include "commands/base/child_process.h"
#include "commands/base/file_read.h"
#include "commands/base/platform_profile.h"
#include "commands/base/unicode_lower.h"
#include "commands/base/utf8.h"
#include "commands/engine/plugin_install.h"

namespace fs = std::filesystem;

namespace ka {
namespace {

// Turns " /usr/bin/Ardour8\r" into "ardour8". Names come out in lower case, so table keys must be
// lower case to match.
std::string process_name(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string text = utf8::make_valid(line);
  std::string_view name = utf8::trim_whitespace(text);
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return lower_unicode(name);
}

bool matches(const DawName& row, std::string_view name) {
  // A key of seven bytes or more may stand anywhere in the name. A shorter one must be the whole
  // name or its first word: "daw" accepts "daw.exe" and "daw 12" but not "dawn".
  if (row.key.size() >= 7) return name.find(row.key) != std::string_view::npos;
  while (name.ends_with(".exe")) name.remove_suffix(4);
  if (name == row.key) return true;
  return name.size() > row.key.size() && name.starts_with(row.key) && name[row.key.size()] == ' ';
}

// The key alone, or followed by a version or variant: "ardour8", "renoise-3.4.3", "carla-rack".
bool matches_whole_name(const DawName& row, std::string_view name) {
  if (!name.starts_with(row.key)) return false;
  if (name.size() == row.key.size()) return true;
  // The name is longer than the key here, so the index is in range.
  const char next = name[row.key.size()];
  return (next >= '0' && next <= '9') || next == '-' || next == '_' || next == '.' || next == ' ';
}

template <class Match>
std::vector<std::string> daws_matching(std::span<const DawName> table, const std::vector<std::string>& names,
                                       Match match) {
  std::vector<std::string> found;
  for (const DawName& row : table) {
    // Rows may share a display name; once one of them has matched, the others are skipped, so the
    // name is listed once.
    if (std::find(found.begin(), found.end(), row.display_name) != found.end()) continue;
    for (const std::string& name : names) {
      if (match(row, name)) {
        found.emplace_back(row.display_name);
        break;
      }
    }
  }
  return found;
}

// The shells are compared whole, as "sh" taken as a prefix would fit unrelated programs; "python"
// is a prefix so that "python3.11" counts.
bool is_interpreter(std::string_view name) {
  return name.starts_with("python") || name == "sh" || name == "bash" || name == "env";
}

// The executable's whole name and the program name the process was started with; for a script
// under an interpreter (Carla is a Python program) the script's name too. The short name in
// /proc/PID/comm is cut at 15 bytes, so it is never used.
std::string_view base_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void add_names_of(const fs::path& process, std::vector<std::string>& names) {
  std::error_code error;
  const fs::path exe = fs::read_symlink(process / "exe", error);
  // An unreadable link, as for another user's process, is passed over and the command line is
  // still tried.
  if (!error) names.push_back(exe.filename().string());
  auto cmdline = read_file_if_exists(process / "cmdline");
  if (!cmdline || !cmdline->has_value()) return;
  const std::string& args = **cmdline;
  // Arguments in cmdline are separated by NUL bytes: "/usr/bin/python3\0/opt/carla\0" yields
  // "python3" and then "carla". Without a NUL the whole text is the program.
  const size_t first_end = std::min(args.find('\0'), args.size());
  const std::string_view program = base_name(std::string_view(args).substr(0, first_end));
  if (!program.empty()) names.emplace_back(program);
  // With no NUL there is no second argument, and the substr below would start past the end and
  // throw.
  if (first_end >= args.size() || !is_interpreter(program)) return;
  std::string_view rest = std::string_view(args).substr(first_end + 1);
  const std::string_view script = base_name(rest.substr(0, std::min(rest.find('\0'), rest.size())));
  if (!script.empty()) names.emplace_back(script);
}

std::vector<std::string> full_process_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    // Folders named by a number are processes; this also passes over "self", which would repeat
    // the current one.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    add_names_of(it->path(), names);
  }
  return names;
}

}  // namespace

std::vector<std::string> daws_in_process_list(std::string_view ps_output) {
  std::vector<std::string> names;
  size_t start = 0;
  // With <= a last line without a newline is still taken; the empty name that a final newline
  // leaves fits no non-empty key.
  while (start <= ps_output.size()) {
    size_t end = ps_output.find('\n', start);
    if (end == std::string_view::npos) end = ps_output.size();
    names.push_back(process_name(ps_output.substr(start, end - start)));
    start = end + 1;
  }
  return daws_matching(macos_profile().daws, names, matches);
}

std::vector<std::string> daws_in_process_names(const std::vector<std::string>& full_names) {
  std::vector<std::string> names;
  for (const std::string& name : full_names) names.push_back(process_name(name));
  return daws_matching(linux_profile().daws, names, matches_whole_name);
}

std::vector<std::string> running_daws() {
  if (active_profile().process_names == ProcessNames::proc_full)
    return daws_in_process_names(full_process_names());
  auto output = run_tool_capturing("ps", {"-A", "-o", "comm="});
  if (!output) return {};
  return daws_in_process_list(*output);
}

}  // namespace ka

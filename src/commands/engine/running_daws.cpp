#include <algorithm>

#include "commands/base/child_output.h"
#include "commands/base/lossy_utf8.h"
#include "commands/base/unicode_lower.h"
#include "commands/base/utf8.h"
#include "commands/engine/plugin_install.h"

namespace ka {
namespace {

struct DawRow {
  const char* display_name;
  std::string_view key;  // lower case; shorter than 7 means exact-or-prefix, else substring
};

constexpr DawRow daw_table[] = {
    {"Ableton Live", "ableton live"},
    {"Logic Pro", "logic pro"},
    {"GarageBand", "garageband"},
    {"Cubase", "cubase"},
    {"Nuendo", "nuendo"},
    {"Studio One", "studio one"},
    {"Reaper", "reaper"},
    {"FL Studio", "fl64"},
    {"FL Studio", "fl studio"},
    {"Bitwig Studio", "bitwig"},
    {"Pro Tools", "pro tools"},
    {"Reason", "reason"},
    {"Digital Performer", "digital performer"},
    {"Luna", "luna"},
};

std::string process_name(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string text = lossy_utf8(line);
  std::string_view name = utf8::trim_whitespace(text);
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return lower_unicode(name);
}

bool matches(const DawRow& row, std::string_view name) {
  if (row.key.size() >= 7) return name.find(row.key) != std::string_view::npos;
  while (name.ends_with(".exe")) name.remove_suffix(4);
  if (name == row.key) return true;
  return name.size() > row.key.size() && name.starts_with(row.key) && name[row.key.size()] == ' ';
}

}  // namespace

std::vector<std::string> daws_in_process_list(std::string_view ps_output) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= ps_output.size()) {
    size_t end = ps_output.find('\n', start);
    if (end == std::string_view::npos) end = ps_output.size();
    names.push_back(process_name(ps_output.substr(start, end - start)));
    start = end + 1;
  }
  std::vector<std::string> found;
  for (const DawRow& row : daw_table) {
    if (std::find(found.begin(), found.end(), row.display_name) != found.end()) continue;
    for (const std::string& name : names) {
      if (matches(row, name)) {
        found.emplace_back(row.display_name);
        break;
      }
    }
  }
  return found;
}

std::vector<std::string> running_daws() {
  auto output = run_tool_capturing("ps", {"-A", "-o", "comm="});
  if (!output) return {};
  return daws_in_process_list(*output);
}

}  // namespace ka

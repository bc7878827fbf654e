#pragma once
// The plug-in install, uninstall and running-DAW commands.

#include <filesystem>
#include <string>
#include <vector>

#include "commands/base/json.h"
#include "commands/base/result.h"
#include "commands/dispatch/command.h"

namespace ka {

struct InstallRequest {
  std::string url;
  std::string expected_sha256;
  std::string filename;
  std::string plugin_slug;
};

// Download, verify, keep, unpack and install; the InstallResult object
// {mode, downloaded_path, installed_paths}. Waits while another install of the slug runs.
Result<Json> download_and_install_plugin(const InstallRequest& request, const Channel& progress);

// Deletes what the manifest records for the slug and drops its records; the deleted paths.
// Refuses while an install of the slug runs.
Result<std::vector<std::string>> uninstall_plugin(const std::string& plugin_slug);

// Display names of the DAWs running now, in table order; empty when anything goes wrong.
std::vector<std::string> running_daws();
// The macOS matching step alone, over `ps -A -o comm=` output.
std::vector<std::string> daws_in_process_list(std::string_view ps_output);
// The Linux matching step alone, over whole process names (paths allowed; base names count).
std::vector<std::string> daws_in_process_names(const std::vector<std::string>& full_names);

// The commands' handlers (rows in command_table.cpp).
Result<Json> download_and_install_plugin_command(const CommandCall& call);  // {url, expectedSha256, ...}
Result<Json> uninstall_plugin_command(const CommandCall& call);             // {"pluginSlug"}
Result<Json> running_daws_command(const CommandCall& call);

}  // namespace ka

/*
 * Builds the list of commands, where each row ties a name to its kind, its declared arguments and
 * the function that runs. The dispatcher acts on these columns before a handler is called, so a
 * handler can count on its declared strings and objects being present and of the right type.
 * Handlers that also need the self-update places are wrapped to fit the common one-argument form.
 */
#include "commands/command_table.h"

#include "commands/engine/manifest.h"
#include "commands/engine/plugin_install.h"
#include "commands/selfupdate/self_update_commands.h"
#include "commands/shell/frontend_log.h"
#include "commands/shell/host_commands.h"
#include "commands/shell/install_config.h"
#include "commands/shell/session_store.h"

namespace ka {
namespace {

using SelfUpdateHandler = Result<Json> (*)(const CommandCall&, const SelfUpdatePlaces&);

// Turns a two-argument handler into a CommandBody. The places are captured by copy, because the
// command is called long after command_table has returned and must not depend on the caller's
// object.
CommandBody on_places(SelfUpdateHandler handler, const SelfUpdatePlaces& places) {
  return [handler, places](const CommandCall& call) { return handler(call, places); };
}

}  // namespace

std::vector<Command> command_table() { return command_table(standard_self_update_places()); }

// clang-format off
std::vector<Command> command_table(const SelfUpdatePlaces& places) {
  // The kind decides how a body runs: sync ones on the dispatching thread under the dispatcher's
  // lock, async ones as pool tasks without it. An async body can therefore overlap with a sync
  // one, which matters when a row changes kind or two handlers share state.
  const auto sync = CommandKind::sync;
  const auto async = CommandKind::async;
  // Shared by both update installers so that their declarations stay alike. The channel comes last
  // on purpose of order: checking stops at the first fault, so a call with a bad filename is
  // refused before any channel is opened.
  const std::vector<ArgSpec> update_args = {arg_string("url"), arg_string("expectedSha256"),
                                            arg_string("filename"), arg_channel("onProgress")};
  // Names are the keys the dispatcher looks rows up by, so each must be unique. Argument keys must
  // match what the handler asks for, since string_arg throws on a key that is absent. For the
  // nullable paths, a missing key and a JSON null both reach the handler as no value.
  return {
    // name                                 kind   declared arguments, checked in this order    handler
    {"get_current_platform",                sync,  {},                                           get_current_platform_command},
    {"get_manager_version",                 sync,  {},                                           get_manager_version_command},
    {"show_in_folder",                      sync,  {arg_string("path")},                         show_in_folder_command},
    {"frontend_log",                        sync,  {arg_string("level"), arg_string("message")}, frontend_log_command},
    {"download_and_install_plugin",         async, {arg_string("url"), arg_string("expectedSha256"),
                                                    arg_string("filename"), arg_string("pluginSlug"),
                                                    arg_channel("onProgress")},                  download_and_install_plugin_command},
    {"uninstall_plugin",                    sync,  {arg_string("pluginSlug")},                   uninstall_plugin_command},
    {"running_daws",                        sync,  {},                                           running_daws_command},
    {"check_manager_update",                async, {arg_string("apiBase"), arg_string("platform")},
                                                                                                 check_manager_update_command},
    {"install_manager_update",              async, update_args,                                  on_places(install_manager_update_command, places)},
    {"download_and_open_manager_update",    async, update_args,                                  on_places(download_and_open_manager_update_command, places)},
    {"get_app_install_info",                sync,  {},                                           on_places(get_app_install_info_command, places)},
    {"load_session",                        sync,  {},                                           load_session_command},
    {"save_session",                        sync,  {arg_string("refreshToken")},                 save_session_command},
    {"clear_session",                       sync,  {},                                           clear_session_command},
    {"get_default_install_paths",           sync,  {},                                           get_default_install_paths_command},
    {"set_custom_install_paths",            sync,  {arg_nullable_string("vst3Path"),
                                                    arg_nullable_string("auPath")},              set_custom_install_paths_command},
    {"get_installed_manifest",              sync,  {},                                           get_installed_manifest_command},
    {"upsert_installed_plugin",             sync,  {arg_object("entry", check_installed_record)}, upsert_installed_plugin_command},
  };
}
// clang-format on

}  // namespace ka

#include "commands/selfupdate/self_update_commands.h"

#include "commands/base/lossy_utf8.h"
#include "commands/selfupdate/app_install_info.h"
#include "commands/selfupdate/manager_update_check.h"

namespace ka {
namespace {

ManagerUpdateRequest request_of(const CommandCall& call) {
  return {call.string_arg("url"), call.string_arg("expectedSha256"), call.string_arg("filename"),
          call.progress};
}

std::vector<ArgSpec> update_args() {
  return {arg_string("url"), arg_string("expectedSha256"), arg_string("filename"), arg_channel("onProgress")};
}

}  // namespace

void add_self_update_commands(std::vector<Command>& table) {
  add_self_update_commands(table, standard_self_update_places());
}

void add_self_update_commands(std::vector<Command>& table, const SelfUpdatePlaces& places) {
  table.push_back({"check_manager_update",
                   CommandKind::async,
                   {arg_string("apiBase"), arg_string("platform")},
                   [](const CommandCall& call) -> Result<Json> {
                     auto found =
                         check_manager_update(call.string_arg("apiBase"), call.string_arg("platform"),
                                              default_update_check_settings());
                     if (!found) return std::move(found).take_error();
                     return *found ? to_json(**found) : Json(nullptr);
                   }});
  table.push_back({"install_manager_update", CommandKind::async, update_args(),
                   [places](const CommandCall& call) -> Result<Json> {
                     auto installed = install_manager_update(request_of(call), places, call.app);
                     if (!installed) return std::move(installed).take_error();
                     return Json(nullptr);
                   }});
  table.push_back({"download_and_open_manager_update", CommandKind::async, update_args(),
                   [places](const CommandCall& call) -> Result<Json> {
                     auto saved = download_and_open_manager_update(request_of(call), places);
                     if (!saved) return std::move(saved).take_error();
                     return Json(lossy_utf8(*saved));
                   }});
  table.push_back(
      {"get_app_install_info", CommandKind::sync, {}, [places](const CommandCall&) -> Result<Json> {
         auto report = get_app_install_info(places.install_location);
         if (!report) return std::move(report).take_error();
         return to_json(*report);
       }});
}

}  // namespace ka

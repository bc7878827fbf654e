#pragma once
// The maker's side, from the command line: answering tickets and publishing versions.

#include <filesystem>
#include <string>
#include <vector>

#include "commands/base/result.h"
#include "service_settings.h"

namespace ka::service {

// `reply TICKET_ID TEXT` and `publish SLUG VERSION [NOTES]` and `seed`; returns what to print.
Result<std::string> run_admin_command(const ServiceSettings& settings, const std::vector<std::string>& words);

}  // namespace ka::service

#pragma once
// The stored refresh token: Home/Library/Application Support/<app id>/session, the token's bytes
// and nothing else, readable by its owner only. The token is a credential: it is never logged
// and never part of an error message.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/base/result.h"
#include "commands/dispatch/command.h"

namespace ka::session_store {

// The session file's path; creates its folder every time ("HOME is not set",
// "could not create app folder: ...").
Result<std::filesystem::path> path();

// The trimmed token, or nothing when there is no file or only white space in it
// ("could not read session: ...").
Result<std::optional<std::string>> load();

// Replaces the file with the token ("could not save session: ...").
Status save(const std::string& token);

// Deletes the file; a missing file is success ("could not clear session: ...").
Status clear();

}  // namespace ka::session_store

namespace ka {

// The commands' handlers (rows in command_table.cpp).
Result<Json> load_session_command(const CommandCall& call);
Result<Json> save_session_command(const CommandCall& call);  // {"refreshToken"}
Result<Json> clear_session_command(const CommandCall& call);

}  // namespace ka

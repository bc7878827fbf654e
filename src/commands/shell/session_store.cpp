/*
 * Keeps one token in one file and lets the page load, save and clear it. Each operation asks
 * path() first, so even a load or a clear creates the folder, and a failure there ends the
 * operation before the file is touched. The store functions return their failures as text. The
 * save and clear commands pass that on, while the load command logs it and answers null, the same
 * answer as for no session.
 */
#include "commands/shell/session_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "commands/base/atomic_file.h"
#include "commands/base/data_dirs.h"
#include "commands/base/error_text.h"
#include "commands/base/file_read.h"
#include "commands/base/log.h"
#include "commands/base/utf8.h"

namespace ka::session_store {
namespace {}  // namespace

Result<std::filesystem::path> path() {
  // Just the failure matters here: a missing home is reported before the application folder is
  // asked for.
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  auto folder = app_support_dir();
  if (!folder) return std::move(folder).take_error();
  std::error_code error;
  // A folder that already exists is no error for create_directories, so repeated calls pass.
  std::filesystem::create_directories(*folder, error);
  if (error) return fail("could not create app folder: " + error.message());
  return *folder / "session";
}

Result<std::optional<std::string>> load() {
  auto file = path();
  if (!file) return std::move(file).take_error();
  auto text = read_file_if_exists(*file);
  if (!text) return fail("could not read session: " + text.error());
  if (!text->has_value()) return std::optional<std::string>{};
  // Checked before the token can reach a Json value, whose text form has to be UTF-8.
  if (!utf8::is_valid(**text)) return fail("could not read session: stream did not contain valid UTF-8");
  // A file holding "abc" and a line feed yields "abc", so a file edited by hand still works.
  auto token = utf8::trim_whitespace(**text);
  if (token.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(token));
}

Status save(const std::string& token) {
  auto file = path();
  if (!file) return std::move(file).take_error();
  // Replaced whole and owner-only from the first byte: a crash never leaves half a token.
  auto written = write_file_atomic(*file, token, 0600);
  if (!written) return fail("could not save session: " + written.error());
  return {};
}

Status clear() {
  auto file = path();
  if (!file) return std::move(file).take_error();
  if (::unlink(file->c_str()) != 0 && errno != ENOENT)
    return fail("could not clear session: " + system_error_text(errno));
  return {};
}

}  // namespace ka::session_store

namespace ka {

// Never fails: the page shows the sign-in screen instead. The message never holds the token.
Result<Json> load_session_command(const CommandCall&) {
  auto token = session_store::load();
  if (!token) {
    log::warn(log::commands, token.error());
    return Json(nullptr);
  }
  if (!token->has_value()) return Json(nullptr);
  return Json(**token);
}

Result<Json> save_session_command(const CommandCall& call) {
  auto saved = session_store::save(call.string_arg("refreshToken"));
  if (!saved) return std::move(saved).take_error();
  return Json(nullptr);
}

Result<Json> clear_session_command(const CommandCall&) {
  auto cleared = session_store::clear();
  if (!cleared) return std::move(cleared).take_error();
  return Json(nullptr);
}

}  // namespace ka

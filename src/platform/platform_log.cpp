/*
 * Sends GLib's structured log records to ka::log. The writer collects domain and message from a
 * record's fields, lets GLib's own filter decide whether to drop it, and passes on the rest with a
 * translated level.
 */
#include "platform/platform_log.h"

#include <glib.h>

#include <string>

#include "commands/base/log.h"

namespace ka {
namespace {

log::Level to_level(GLogLevelFlags flags) {
  // The flags are a bit mask that may carry extra bits, so levels are tested by bit, the most
  // severe first.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

GLogWriterOutput write_record(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].value == nullptr) continue;
    auto text = static_cast<const char*>(fields[i].value);
    // A negative length marks a null-terminated string; otherwise exactly that many bytes are
    // taken.
    std::string value = fields[i].length < 0 ? std::string(text) : std::string(text, fields[i].length);
    if (key == "GLIB_DOMAIN")
      domain = std::move(value);
    else if (key == "MESSAGE")
      message = std::move(value);
  }
  // Debug records stay out unless G_MESSAGES_DEBUG asks for them, as GLib's own writer does.
  if (g_log_writer_default_would_drop(level, domain.empty() ? nullptr : domain.c_str()))
    return G_LOG_WRITER_HANDLED;
  log::write(to_level(level), domain.empty() ? "glib" : domain, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

// GLib allows the writer to be set only once per process.
void route_glib_logs() { g_log_set_writer_func(write_record, nullptr, nullptr); }

}  // namespace ka

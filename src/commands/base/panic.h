#pragma once
// What the core records when it panics: one line, as an ERROR record in the log and appended to
// log_dir()/panic.log.

#include <cstdint>
#include <string>
#include <string_view>

namespace ka {

inline constexpr const char* non_string_panic_payload = "<non-string panic payload>";
inline constexpr const char* unknown_panic_location = "unknown";

// "[PANIC] epoch=<seconds> | thread='<name>' | at <location> | <message>\n"
std::string panic_line(std::int64_t epoch_seconds, std::string_view thread, std::string_view location,
                       std::string_view message);

// Records a panic of the calling thread, now. Every failure is ignored; it never throws.
void record_panic(std::string_view location, std::string_view message) noexcept;

// A panic that ends in abort() must not be recorded a second time by the SIGABRT handler.
// Safe to call from a signal handler.
void mark_panic_recorded() noexcept;
bool panic_recorded() noexcept;

}  // namespace ka

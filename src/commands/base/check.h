#pragma once
// KA_CHECK(condition, message): an internal assertion of the core. A failed check is a panic:
// recorded with the check's file:line:column, reported on standard error, then the process aborts.

#include <source_location>
#include <string_view>

namespace ka {

[[noreturn]] void check_failed(std::string_view condition, std::string_view message,
                               const std::source_location& where) noexcept;

}  // namespace ka

#define KA_CHECK(condition, message)  \
  ((condition) ? static_cast<void>(0) \
               : ::ka::check_failed(#condition, (message), std::source_location::current()))

#pragma once
// Text built in a fixed buffer without allocating, for code that runs inside a signal handler.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ka {

template <std::size_t Capacity>
class FixedText {
 public:
  // Appends what fits; the rest is cut off.
  void append(std::string_view text) noexcept {
    for (char c : text) {
      if (size_ == Capacity) return;
      buffer_[size_++] = c;
    }
  }
  void append(const char* text) noexcept {
    for (; text != nullptr && *text != '\0'; ++text) {
      if (size_ == Capacity) return;
      buffer_[size_++] = *text;
    }
  }
  // Decimal digits, left-padded with zeros to min_digits.
  void append_number(std::uint64_t value, int min_digits = 1) noexcept {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && count < 24);
    while (count < min_digits && count < 24) digits[count++] = '0';
    while (count > 0) {
      char c = digits[--count];
      append(std::string_view(&c, 1));
    }
  }
  // Keeps room for a final line feed when the text was cut off.
  void end_line() noexcept {
    if (size_ == Capacity) size_ = Capacity - 1;
    buffer_[size_++] = '\n';
  }

  std::string_view view() const noexcept { return {buffer_, size_}; }

 private:
  char buffer_[Capacity];
  std::size_t size_ = 0;
};

// Year, month and day of a day count since 1970-01-01 (proleptic Gregorian), without the C library.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civil_from_days(std::int64_t days) noexcept {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t month_index = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace ka

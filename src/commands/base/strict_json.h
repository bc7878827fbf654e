#pragma once
// Reading JSON files strictly: a key given twice is an error (a plain parse keeps the last one
// silently), and every error names its line and column.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "commands/base/json.h"
#include "commands/base/result.h"

namespace ka {

// How far the parser has read into one text, for positions in error messages.
class ParseCursor {
 public:
  explicit ParseCursor(std::string_view text) : text_(text) {}

  // " at line L column C" for the last character read (1-based, columns in bytes). After a
  // number the reader has already looked at the character that follows; after_number skips it.
  std::string here(bool after_number = false) const;

  // Runs handler (a nlohmann SAX handler) over the whole text; trailing text is an error.
  template <class Handler>
  bool parse(Handler& handler) {
    consumed_ = 0;
    Counting first{text_.data(), text_.data(), &consumed_};
    Counting last{text_.data() + text_.size(), text_.data(), &consumed_};
    return Json::sax_parse(first, last, &handler);
  }

 private:
  // A character iterator that records how many characters the parser has taken.
  struct Counting {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at;
    const char* begin;
    std::size_t* consumed;

    reference operator*() const { return *at; }
    Counting& operator++() {
      ++at;
      *consumed = static_cast<std::size_t>(at - begin);
      return *this;
    }
    Counting operator++(int) {
      Counting before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Counting& other) const { return at == other.at; }
    bool operator!=(const Counting& other) const { return at != other.at; }
  };

  std::string_view text_;
  std::size_t consumed_ = 0;
};

// A library exception's text without its "[json.exception....] " tag, safe to put inside JSON.
std::string json_error_text(const std::exception& error);

// The whole text as one JSON value; fails with the reader's message, or
// "duplicate key `K` at line L column C".
Result<Json> parse_json_strict(std::string_view text);

}  // namespace ka

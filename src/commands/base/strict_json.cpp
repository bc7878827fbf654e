/*
 * Turns a text into one Json value through parser events, so that a repeated key can be refused at
 * the moment it is read. The cursor feeds characters to the library and counts them, while the
 * builder assembles the value and records the error. The builder asks that same cursor for
 * positions, so a position is right only while the parser still stands there. A handler that
 * returns false ends the parse.
 */
#include "commands/base/strict_json.h"

#include <set>
#include <vector>

#include "commands/base/utf8.h"

namespace ka {

std::string ParseCursor::here(bool after_number) const {
  std::size_t last = consumed_ == 0 ? 0 : consumed_ - 1;
  // A number ends when the reader meets a character that cannot belong to it. In `[12]` four
  // characters are taken by then, so last is 3, the bracket; stepping back gives the 2 in column
  // 3. A number at the very end of the text needs no step.
  if (after_number && last > 0 && last < text_.size() &&
      std::string_view("0123456789.eE+-").find(text_[last]) == std::string_view::npos)
    --last;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < last && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(last - line_start + 1);
}

std::string json_error_text(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  // The reader quotes what it last read, which may hold the very bytes it rejected.
  return utf8::make_valid(text);
}

namespace {

// Builds the value like the library's own reader, refusing a key given twice in one object.
class StrictBuilder {
 public:
  explicit StrictBuilder(const ParseCursor& cursor) : cursor_(cursor) {}

  Json result;
  std::string error;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return add(Json(value)); }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    if (!add(Json::object())) return false;
    open_.push_back(last_);
    keys_.emplace_back();
    return true;
  }
  bool key(std::string& key) {
    // The set stores its own copy, so key can still be moved from below. The closing quote was the
    // last character read, so `{"a":1,"a":2}` is reported at column 10.
    if (!keys_.back().insert(key).second) {
      error = "duplicate key `" + utf8::make_valid(key) + "`" + cursor_.here();
      return false;
    }
    pending_key_ = std::move(key);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!add(Json::array())) return false;
    open_.push_back(last_);
    // Arrays have no keys, but the empty set keeps keys_ as deep as open_, which is what lets
    // end_array share end_object.
    keys_.emplace_back();
    return true;
  }
  bool end_array() { return end_object(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& exception) {
    error = json_error_text(exception);
    return false;
  }

 private:
  bool add(Json value) {
    if (open_.empty()) {
      result = std::move(value);
      last_ = &result;
    } else if (open_.back()->is_object()) {
      last_ = &(*open_.back())[pending_key_];
      *last_ = std::move(value);
    } else {
      open_.back()->push_back(std::move(value));
      last_ = &open_.back()->back();
    }
    return true;
  }

  const ParseCursor& cursor_;
  // The pointers stay good because a container gets no new element while one inside it is open; an
  // array can only reallocate once its open child has been popped.
  std::vector<Json*> open_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
  Json* last_ = nullptr;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  ParseCursor cursor(text);
  StrictBuilder builder(cursor);
  if (!cursor.parse(builder)) return fail(builder.error.empty() ? "invalid JSON" : builder.error);
  // The result is a member, not a local variable, so without the move the whole tree would be
  // copied.
  return std::move(builder.result);
}

}  // namespace ka

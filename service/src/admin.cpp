/*
 * Carries out the admin commands given as words on the command line and returns the line to print,
 * or an error. The data folder is prepared before a known command runs; arguments are then checked
 * before the command changes any ticket or release. Replying opens the database here and writes in
 * a transaction, while publishing is handed on with the data folder.
 */
#include "admin.h"

#include "commands/base/json.h"
#include "schema.h"
#include "seed.h"
#include "tickets.h"

namespace ka::service {
namespace {

// Replies and notes are served as JSON later, which cannot carry broken UTF-8.
bool valid_utf8(const std::string& text) {
  // In its default mode dump() throws on a broken byte sequence, so the JSON writer itself serves
  // as the test.
  try {
    (void)Json(text).dump();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Result<std::string> reply(const ServiceSettings& settings, const std::string& id_text,
                          const std::string& text) {
  int64_t id = 0;
  try {
    size_t used = 0;
    id = std::stoll(id_text, &used);
    // stoll stops quietly at the first character that is not a digit: "12abc" gives 12 with used
    // at 2, not 5. Throwing here sends it to the same error as text without a number or one too
    // large for the type.
    if (used != id_text.size()) throw std::invalid_argument("id");
  } catch (const std::exception&) {
    return fail("invalid ticket id: " + id_text);
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return fail("the reply text is empty");
  if (!valid_utf8(text)) return fail("the reply text is not valid UTF-8");
  auto db = open_database(settings.data_dir);
  if (!db) return std::move(db).take_error();
  // Looked up first so that a wrong number gets a clear message instead of a reply without a
  // ticket.
  auto exists = ticket_exists(**db, id);
  if (!exists) return std::move(exists).take_error();
  if (!*exists) return fail("no ticket " + id_text);
  if (auto status = in_transaction(**db, [&] { return add_reply(**db, id, false, text); }); !status)
    return std::move(status).take_error();
  return "replied to ticket " + id_text + "; it now waits for the customer";
}

}  // namespace

Result<std::string> run_admin_command(const ServiceSettings& settings,
                                      const std::vector<std::string>& words) {
  // Needs at least one word, as at() throws on an empty list; main starts the server in that case
  // instead.
  const std::string& command = words.at(0);
  // Every admin command works on an existing data folder; a fresh one is seeded first.
  if (command == "seed" || command == "reply" || command == "publish") {
    auto prepared = prepare_data_dir(settings);
    if (!prepared) return std::move(prepared).take_error();
    if (command == "seed") {
      if (words.size() != 1) return fail("usage: seed");
      // The prepared value is true when this call did the seeding, and false when the folder was
      // already filled.
      return std::string(*prepared ? "seeded " : "already seeded: ") + settings.data_dir.string();
    }
  }
  if (command == "reply") {
    if (words.size() != 3) return fail("usage: reply TICKET_ID TEXT");
    return reply(settings, words[1], words[2]);
  }
  if (command == "publish") {
    if (words.size() != 3 && words.size() != 4) return fail("usage: publish SLUG VERSION [NOTES]");
    // Stays empty when no notes were given, which keeps that case distinct from notes given as an
    // empty text.
    std::optional<std::string> notes;
    if (words.size() == 4) notes = words[3];
    if (notes && !valid_utf8(*notes)) return fail("the release notes are not valid UTF-8");
    if (auto status = publish_version(settings.data_dir, words[1], words[2], notes); !status)
      return std::move(status).take_error();
    return "published " + words[1] + " " + words[2];
  }
  return fail("unknown command: " + command);
}

}  // namespace ka::service

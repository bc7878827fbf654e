/*
 * Stores support tickets and their replies in two tables and reads them back as JSON, with ids
 * written as strings. Both ticket readers select the same column list and pass the current row to
 * one shared helper, which runs a second query for that ticket's replies. Adding a reply also
 * moves the ticket's status, so those two writes depend on the caller's transaction to stay
 * together. A failure in any query ends the call with its error, and no partial JSON is returned.
 */
#include "tickets.h"

#include "schema.h"

namespace ka::service {
namespace {

Result<Json> replies_json(Database& db, int64_t ticket_id) {
  // Sorting by id gives the replies in the order they were added, whatever created_at they carry.
  auto stmt = db.prepare(
      "SELECT id, from_user, created_at, body FROM ticket_replies WHERE ticket_id = ? ORDER BY id");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, ticket_id);
  Json replies = Json::array();
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    replies.push_back(Json{{"id", std::to_string(stmt->number(0))},
                           {"fromYou", stmt->number(1) != 0},
                           {"createdAt", stmt->text(2)},
                           {"body", stmt->text(3)}});
  }
  return replies;
}

// read_ticket reads these by position, id as 0 up to created_at as 5, so a change of order here
// must be made there too.
constexpr const char* kTicketColumns = "id, subject, status, category, message, created_at";

// Needs stmt to be standing on a row. The replies come from a separate statement on the same
// connection, so the caller's loop over tickets keeps its place.
Result<Json> read_ticket(Database& db, const Statement& stmt) {
  auto replies = replies_json(db, stmt.number(0));
  if (!replies) return std::move(replies).take_error();
  return Json{{"id", std::to_string(stmt.number(0))},
              {"subject", stmt.text(1)},
              {"status", stmt.text(2)},
              {"category", stmt.text(3)},
              {"message", stmt.text(4)},
              {"createdAt", stmt.text(5)},
              {"replies", *replies}};
}

}  // namespace

Result<int64_t> add_ticket(Database& db, const NewTicket& t) {
  auto stmt = db.prepare(
      "INSERT INTO tickets (user_id, email, category, subject, message, status, app_version, platform, "
      "created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return std::move(stmt).take_error();
  if (t.user_id)
    stmt->bind(1, *t.user_id);
  else
    stmt->bind_null(1);
  // An empty created_at becomes the current time. That string is a temporary, which works because
  // bind() copies its text.
  if (auto status = stmt->bind(2, t.email)
                        .bind(3, t.category)
                        .bind(4, t.subject)
                        .bind(5, t.message)
                        .bind(6, t.status)
                        .bind_optional(7, t.app_version)
                        .bind_optional(8, t.platform)
                        .bind(9, t.created_at.empty() ? iso_time(unix_now()) : t.created_at)
                        .run();
      !status)
    return std::move(status).take_error();
  // The id belongs to the connection's latest insert, so it must be read before another insert
  // runs on db.
  return db.last_insert_id();
}

Status add_reply(Database& db, int64_t ticket_id, bool from_user, const std::string& body,
                 const std::string& created_at) {
  auto stmt =
      db.prepare("INSERT INTO ticket_replies (ticket_id, from_user, body, created_at) VALUES (?, ?, ?, ?)");
  if (!stmt) return std::move(stmt).take_error();
  if (auto status = stmt->bind(1, ticket_id)
                        .bind(2, int64_t{from_user})
                        .bind(3, body)
                        .bind(4, created_at.empty() ? iso_time(unix_now()) : created_at)
                        .run();
      !status)
    return status;
  // The status follows the last writer whatever it was before: a user's reply to a "closed" ticket
  // makes it "open" again, and a reply with from_user false makes it "waiting".
  return set_ticket_status(db, ticket_id, from_user ? "open" : "waiting");
}

Status set_ticket_status(Database& db, int64_t ticket_id, const std::string& status) {
  auto stmt = db.prepare("UPDATE tickets SET status = ? WHERE id = ?");
  if (!stmt) return std::move(stmt).take_error();
  // An id that matches no ticket updates zero rows and still counts as success; callers that care
  // have to check with ticket_exists first.
  return stmt->bind(1, status).bind(2, ticket_id).run();
}

Result<Json> tickets_json(Database& db, int64_t user_id) {
  // Newest first, with the id settling equal times: of tickets 7 and 8 created in the same second,
  // 8 is listed first.
  auto stmt = db.prepare(std::string("SELECT ") + kTicketColumns +
                         " FROM tickets WHERE user_id = ? ORDER BY created_at DESC, id DESC");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, user_id);
  Json tickets = Json::array();
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    auto ticket = read_ticket(db, *stmt);
    if (!ticket) return std::move(ticket).take_error();
    tickets.push_back(*ticket);
  }
  return Json{{"tickets", tickets}};
}

Result<std::optional<Json>> ticket_json(Database& db, int64_t ticket_id) {
  auto stmt = db.prepare(std::string("SELECT ") + kTicketColumns + " FROM tickets WHERE id = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, ticket_id);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  // A missing ticket is a successful but empty result, so callers can tell it from a database
  // error.
  if (!*row) return std::optional<Json>();
  auto ticket = read_ticket(db, *stmt);
  if (!ticket) return std::move(ticket).take_error();
  return std::optional<Json>(*ticket);
}

Result<std::optional<int64_t>> ticket_owner(Database& db, int64_t ticket_id) {
  // A ticket stored without a user gives the same empty result as an id that does not exist;
  // ticket_exists tells the two apart.
  auto stmt = db.prepare("SELECT user_id FROM tickets WHERE id = ? AND user_id IS NOT NULL");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, ticket_id);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<int64_t>();
  return std::optional<int64_t>(stmt->number(0));
}

Result<bool> ticket_exists(Database& db, int64_t ticket_id) {
  auto stmt = db.prepare("SELECT 1 FROM tickets WHERE id = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, ticket_id);
  // The step result is already the answer: true when a row was found, false when none was, or the
  // error.
  return stmt->step();
}

}  // namespace ka::service

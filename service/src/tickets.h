#pragma once
// Support tickets and the replies on them. Status "open" means the maker is on it, "waiting"
// that the maker has replied, "closed" that it is done.

#include <optional>
#include <string>

#include "commands/base/json.h"
#include "commands/base/result.h"
#include "sqlite_db.h"

namespace ka::service {

struct NewTicket {
  std::optional<int64_t> user_id;
  std::string email;
  std::string category;
  std::string subject;
  std::string message;
  std::optional<std::string> app_version;
  std::optional<std::string> platform;
  std::string status = "open";
  std::string created_at;  // empty: now
};

Result<int64_t> add_ticket(Database& db, const NewTicket& ticket);
// Callers hold a transaction: the reply and the new status go together.
// from_user false is the maker's reply: the ticket then waits for the user, else it is open again.
Status add_reply(Database& db, int64_t ticket_id, bool from_user, const std::string& body,
                 const std::string& created_at = "");
Status set_ticket_status(Database& db, int64_t ticket_id, const std::string& status);

Result<Json> tickets_json(Database& db, int64_t user_id);
Result<std::optional<Json>> ticket_json(Database& db, int64_t ticket_id);
Result<std::optional<int64_t>> ticket_owner(Database& db, int64_t ticket_id);  // none: no such ticket
Result<bool> ticket_exists(Database& db, int64_t ticket_id);

}  // namespace ka::service

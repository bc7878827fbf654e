#include "commands/base/error_text.h"

#include <system_error>

namespace ka {

// Thread-safe, unlike strerror.
std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

}  // namespace ka

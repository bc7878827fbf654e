#pragma once
// The system's text for an error number ("No such file or directory").

#include <string>

namespace ka {

std::string system_error_text(int error_number);

}  // namespace ka

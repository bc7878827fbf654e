#pragma once
// The website's few plain pages: account (password reset) and the manager download page.

#include <optional>
#include <string>

namespace ka::service {

std::string account_page(bool forgot);
std::string reset_sent_page();
std::string download_page(const std::optional<std::string>& version, const std::optional<std::string>& link);

}  // namespace ka::service

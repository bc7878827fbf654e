#pragma once
// Randomness, digests and password hashing, all from the OS generator and OpenSSL.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/base/result.h"

namespace ka::service {

// Bytes from the kernel's generator (getrandom), hex-encoded: 2 * bytes characters.
std::string random_hex(size_t bytes);

std::string sha256_hex(std::string_view data);
Result<std::string> sha256_file_hex(const std::filesystem::path& file);
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// Compares in time that depends only on the lengths, never on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// Salted scrypt, stored as "scrypt$N$r$p$salt$hash" so the cost can change later.
Result<std::string> hash_password(std::string_view password);
bool verify_password(std::string_view password, std::string_view stored);

}  // namespace ka::service

/*
 * Wraps the kernel's generator and OpenSSL so that digests, salts and tokens leave as lowercase
 * hex text. Hashing a password draws a fresh salt and writes it beside the cost parameters, and
 * verifying reads all of these back to repeat the same derivation. No state is kept between calls.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace ka::service {
namespace {

constexpr uint64_t kScryptN = 16384;
constexpr uint64_t kScryptR = 8;
constexpr uint64_t kScryptP = 1;
constexpr size_t kHashBytes = 32;

std::string to_hex(const unsigned char* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0xf];
  }
  return out;
}

// Accepts only what to_hex writes, so uppercase digits and odd lengths are refused; "3f" gives 3 *
// 16 + 15 = 63. An empty text succeeds with no bytes, which is why verify_password tests for that
// itself.
bool from_hex(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

// getrandom may return fewer bytes than asked for, so the loop continues from where the last call
// stopped until the buffer is full.
void fill_random(unsigned char* data, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = getrandom(data + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the kernel's generator no token or salt would be safe: stop here.
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<size_t>(n);
  }
}

bool scrypt(std::string_view password, const std::vector<unsigned char>& salt, uint64_t n, uint64_t r,
            uint64_t p, unsigned char* out, size_t out_size) {
  // The memory limit: scrypt needs about 128 * n * r bytes, which for 16384 and 8 is 16 MiB, well
  // under these 64 MiB. Stored parameters that need more make the call fail, and the password then
  // does not verify.
  return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p, 64 * 1024 * 1024,
                        out, out_size) == 1;
}

}  // namespace

std::string random_hex(size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  fill_random(buffer.data(), buffer.size());
  return to_hex(buffer.data(), buffer.size());
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return to_hex(digest, size);
}

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("failed to read " + file.string());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the stream's fail state, yet its bytes still
    // count, so gcount decides and not the stream.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx, digest, &size);
  EVP_MD_CTX_free(ctx);
  return to_hex(digest, size);
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &size);
  return to_hex(digest, size);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<std::string> hash_password(std::string_view password) {
  std::vector<unsigned char> salt(16);
  fill_random(salt.data(), salt.size());
  unsigned char hash[kHashBytes];
  if (!scrypt(password, salt, kScryptN, kScryptR, kScryptP, hash, sizeof hash))
    return fail("failed to hash password");
  return "scrypt$" + std::to_string(kScryptN) + "$" + std::to_string(kScryptR) + "$" +
         std::to_string(kScryptP) + "$" + to_hex(salt.data(), salt.size()) + "$" + to_hex(hash, sizeof hash);
}

bool verify_password(std::string_view password, std::string_view stored) {
  unsigned long long n = 0, r = 0, p = 0;
  char salt_hex[129] = {0}, hash_hex[129] = {0};
  std::string copy(stored);
  // The widths leave room for the terminator in the 129-byte buffers and cap salt and hash at 64
  // bytes each. All five fields must parse, or the stored text counts as no match.
  if (std::sscanf(copy.c_str(), "scrypt$%llu$%llu$%llu$%128[0-9a-f]$%128[0-9a-f]", &n, &r, &p, salt_hex,
                  hash_hex) != 5)
    return false;
  std::vector<unsigned char> salt, expected;
  if (!from_hex(salt_hex, salt) || !from_hex(hash_hex, expected) || expected.empty()) return false;
  // Derives as many bytes as were stored, so a hash of another length than kHashBytes can still
  // verify.
  std::vector<unsigned char> actual(expected.size());
  if (!scrypt(password, salt, n, r, p, actual.data(), actual.size())) return false;
  return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

}  // namespace ka::service

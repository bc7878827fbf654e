#include "commands/engine/zip_extract.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace ka {
namespace {

constexpr size_t copy_buffer_bytes = 256 * 1024;

std::uint32_t crc32_of(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::uint64_t read_le(std::string_view bytes, size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The zip reader hands out names as C strings, which end at a NUL. To skip such names as the
// enclosure rule wants, the central directory is walked here for the raw names (and for a
// Unicode path field that would replace them). Nothing when the directory cannot be walked;
// a cut-off name then still stays inside the folder.
std::optional<std::vector<bool>> names_holding_nul(std::string_view zip) {
  if (zip.size() < 22) return std::nullopt;
  size_t eocd = std::string_view::npos;
  const size_t lowest = zip.size() > 22 + 65535 ? zip.size() - 22 - 65535 : 0;
  for (size_t at = zip.size() - 22 + 1; at-- > lowest;) {
    if (zip.compare(at, 4, "PK\x05\x06") == 0) {
      eocd = at;
      break;
    }
  }
  if (eocd == std::string_view::npos) return std::nullopt;
  std::uint64_t entries = read_le(zip, eocd + 10, 2);
  std::uint64_t offset = read_le(zip, eocd + 16, 4);
  if ((entries == 0xFFFF || offset == 0xFFFFFFFF) && eocd >= 20 &&
      zip.compare(eocd - 20, 4, "PK\x06\x07") == 0) {
    const std::uint64_t record = read_le(zip, eocd - 20 + 8, 8);
    if (record > zip.size() || zip.size() - record < 56 || zip.compare(record, 4, "PK\x06\x06") != 0)
      return std::nullopt;
    entries = read_le(zip, record + 32, 8);
    offset = read_le(zip, record + 48, 8);
  }
  std::vector<bool> result;
  size_t at = offset;
  for (std::uint64_t i = 0; i < entries; ++i) {
    if (at > zip.size() || zip.size() - at < 46 || zip.compare(at, 4, "PK\x01\x02") != 0) return std::nullopt;
    const size_t name_length = read_le(zip, at + 28, 2);
    const size_t extra_length = read_le(zip, at + 30, 2);
    const size_t comment_length = read_le(zip, at + 32, 2);
    if (zip.size() - at - 46 < name_length + extra_length + comment_length) return std::nullopt;
    const std::string_view name = zip.substr(at + 46, name_length);
    bool nul = name.find('\0') != std::string_view::npos;
    std::string_view extra = zip.substr(at + 46 + name_length, extra_length);
    while (extra.size() >= 4) {
      const auto id = read_le(extra, 0, 2);
      const size_t size = std::min<size_t>(read_le(extra, 2, 2), extra.size() - 4);
      const std::string_view data = extra.substr(4, size);
      if (id == 0x7075 && data.size() >= 5 && data[0] == 1 && read_le(data, 1, 4) == crc32_of(name) &&
          data.substr(5).find('\0') != std::string_view::npos)
        nul = true;
      extra.remove_prefix(4 + size);
    }
    result.push_back(nul);
    at += 46 + name_length + extra_length + comment_length;
  }
  return result;
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

Status create_folder(const std::filesystem::path& path, const std::string& message) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail(message + error.message());
  return {};
}

Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_text(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Status extract_file(zip_file_t* entry, const std::filesystem::path& out, std::vector<char>& buffer) {
  std::error_code error;
  const auto parent = out.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, error);
    if (error) return fail("failed to create extraction parent directory: " + error.message());
  }
  Fd file;
  file.fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (file.fd < 0) return fail("failed to create extracted file " + out.string() + ": " + system_text(errno));
  const std::string write_failed = "failed to write extracted file " + out.string() + ": ";
  for (;;) {
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return fail(write_failed + zip_file_strerror(entry));
    if (n == 0) break;
    if (auto written = write_all(file.fd, buffer.data(), static_cast<size_t>(n)); !written)
      return fail(write_failed + written.error());
  }
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return fail(write_failed + system_text(errno));
  return {};
}

}  // namespace

bool entry_name_stays_inside(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.starts_with('/')) return false;
  long depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

Status extract_zip(std::string_view archive, const std::filesystem::path& destination) {
  if (auto made = create_folder(destination, "failed to create extraction directory: "); !made) return made;

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("invalid zip file: " + text);
  }
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return fail("invalid zip file: " + text);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  auto nul_names = names_holding_nul(archive);
  if (nul_names && nul_names->size() != static_cast<size_t>(count)) nul_names.reset();

  std::vector<char> buffer(copy_buffer_bytes);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string entry_failed = "failed to read zip entry #" + std::to_string(i) + ": ";
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), index, 0, &stat) != 0) return fail(entry_failed + zip_strerror(zip.get()));
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE &&
        stat.comp_method != ZIP_CM_DEFLATE) {
      zip_error_t unsupported;
      zip_error_init_with_code(&unsupported, ZIP_ER_COMPNOTSUPP);
      std::string text = zip_error_strerror(&unsupported);
      zip_error_fini(&unsupported);
      return fail(entry_failed + text);
    }
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip.get(), index, 0));
    if (!entry) return fail(entry_failed + zip_strerror(zip.get()));

    const char* raw_name = zip_get_name(zip.get(), index, ZIP_FL_ENC_STRICT);
    if (raw_name == nullptr) return fail(entry_failed + zip_strerror(zip.get()));
    const std::string_view name(raw_name);
    if ((nul_names && (*nul_names)[index]) || !entry_name_stays_inside(name)) continue;

    const auto out = destination / std::filesystem::path(std::string(name));
    if (!name.empty() && name.back() == '/') {
      if (auto made = create_folder(out, "failed to create extraction subdirectory: "); !made) return made;
      continue;
    }
    if (auto written = extract_file(entry.get(), out, buffer); !written) return written;
  }
  return {};
}

}  // namespace ka

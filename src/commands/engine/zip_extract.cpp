#include "commands/engine/zip_extract.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/base/error_text.h"
#include "commands/base/fd_io.h"
#include "commands/base/parallel_run.h"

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
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Each thread reads through its own handle on the same bytes.
Result<ZipHandle> open_archive(std::string_view archive) {
  // An empty buffer would open as an empty archive; it is not a package.
  if (archive.empty()) return fail("invalid zip file: " + zip_code_text(ZIP_ER_NOZIP));
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("invalid zip file: " + text);
  }
  ZipHandle zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    return fail("invalid zip file: " + text);
  }
  zip_error_fini(&error);
  return zip;
}

Status create_folder(const std::filesystem::path& path, const std::string& message) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail(message + error.message());
  return {};
}

enum class EntryKind { skipped, folder, file };

struct EntryPlan {
  zip_uint64_t index = 0;
  EntryKind kind = EntryKind::skipped;
  std::filesystem::path out;
  std::uint64_t declared_size = 0;
};

// Everything about the entries that can be known without writing, in archive order. Stops at
// the first entry that cannot be read; its error comes back beside the entries before it.
struct Plan {
  std::vector<EntryPlan> entries;
  std::optional<std::pair<zip_uint64_t, std::string>> failure;
};

Plan plan_entries(zip_t* zip, std::string_view archive, const std::filesystem::path& destination) {
  Plan plan;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  auto nul_names = names_holding_nul(archive);
  if (nul_names && nul_names->size() != static_cast<size_t>(count)) nul_names.reset();
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string entry_failed = "failed to read zip entry #" + std::to_string(i) + ": ";
    auto stop = [&](std::string text) {
      plan.failure.emplace(index, entry_failed + text);
      return std::move(plan);
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, index, 0, &stat) != 0) return stop(zip_strerror(zip));
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE &&
        stat.comp_method != ZIP_CM_DEFLATE)
      return stop(zip_code_text(ZIP_ER_COMPNOTSUPP));
    // Opened here too, so an entry that cannot be opened fails in its place in the order.
    if (!std::unique_ptr<zip_file_t, EntryCloser>(zip_fopen_index(zip, index, 0)))
      return stop(zip_strerror(zip));
    const char* raw_name = zip_get_name(zip, index, ZIP_FL_ENC_STRICT);
    if (raw_name == nullptr) return stop(zip_strerror(zip));
    const std::string_view name(raw_name);
    EntryPlan entry{.index = index};
    if (!(nul_names && (*nul_names)[index]) && entry_name_stays_inside(name)) {
      entry.out = destination / std::filesystem::path(std::string(name));
      entry.kind = !name.empty() && name.back() == '/' ? EntryKind::folder : EntryKind::file;
      entry.declared_size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    }
    plan.entries.push_back(std::move(entry));
  }
  return plan;
}

// Writing files at the same time is safe only when no two entries meet on one path: no file
// written twice, none where a folder goes. Archives where they meet are unpacked in order.
bool entries_are_independent(const std::vector<EntryPlan>& entries,
                             const std::filesystem::path& destination) {
  auto plain = [](const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    return normal.filename().empty() ? normal.parent_path() : normal;
  };
  const auto root = plain(destination);
  std::set<std::filesystem::path> files, folders;
  for (const EntryPlan& entry : entries) {
    if (entry.kind == EntryKind::skipped) continue;
    auto path = plain(entry.out);
    if (entry.kind == EntryKind::file) {
      if (path == root || !files.insert(path).second) return false;
      path = path.parent_path();
    }
    for (; path.native().size() > root.native().size(); path = path.parent_path()) {
      if (!folders.insert(path).second) break;
    }
  }
  for (const auto& file : files) {
    if (folders.count(file)) return false;
  }
  return true;
}

// Declared sizes against the free space of the extraction folder's file system, counting
// each file and folder as whole blocks, with a margin for the file system's own records.
Status check_free_space(const std::vector<EntryPlan>& entries, const std::filesystem::path& destination) {
  struct statvfs info {};
  if (::statvfs(destination.c_str(), &info) != 0) return {};
  const std::uint64_t block = info.f_frsize > 0 ? info.f_frsize : 4096;
  std::uint64_t needed = std::uint64_t{1} << 20;
  for (const EntryPlan& entry : entries) {
    if (entry.kind == EntryKind::skipped) continue;
    // Capped far above any disk, so lying sizes cannot wrap the sum around.
    const std::uint64_t size = std::min<std::uint64_t>(entry.declared_size, std::uint64_t{1} << 56);
    needed = std::min(needed + (size + block - 1) / block * block + block, std::uint64_t{1} << 60);
  }
  needed += needed / 100;
  const std::uint64_t available = static_cast<std::uint64_t>(info.f_bavail) * block;
  if (needed <= available) return {};
  return fail("not enough free space to unpack the package: it needs " + std::to_string(needed) +
              " bytes, the file system of " + destination.string() + " has " + std::to_string(available) +
              " bytes free");
}

Status make_parent(const std::filesystem::path& out) {
  const auto parent = out.parent_path();
  if (parent.empty()) return {};
  return create_folder(parent, "failed to create extraction parent directory: ");
}

// The folder steps of an entry: the folder itself, or a file's parent.
Status prepare_entry(const EntryPlan& entry) {
  if (entry.kind == EntryKind::folder)
    return create_folder(entry.out, "failed to create extraction subdirectory: ");
  if (entry.kind == EntryKind::file) return make_parent(entry.out);
  return {};
}

// Content through a fixed buffer; never more bytes than the archive declares for the entry.
Status write_entry_file(zip_t* zip, const EntryPlan& entry, std::vector<char>& buffer,
                        bool* created = nullptr) {
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(zip, entry.index, 0));
  if (!file)
    return fail("failed to read zip entry #" + std::to_string(entry.index) + ": " + zip_strerror(zip));
  const auto& out = entry.out;
  Fd target;
  target.fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (target.fd < 0)
    return fail("failed to create extracted file " + out.string() + ": " + system_error_text(errno));
  if (created != nullptr) *created = true;
  const std::string write_failed = "failed to write extracted file " + out.string() + ": ";
  std::uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) return fail(write_failed + zip_file_strerror(file.get()));
    if (n == 0) break;
    written += static_cast<std::uint64_t>(n);
    if (written > entry.declared_size)
      return fail(write_failed + "the entry holds more than its declared " +
                  std::to_string(entry.declared_size) + " bytes");
    if (int error = write_all(target.fd, {buffer.data(), static_cast<size_t>(n)}); error != 0)
      return fail(write_failed + system_error_text(error));
  }
  const int fd = std::exchange(target.fd, -1);
  if (::close(fd) != 0) return fail(write_failed + system_error_text(errno));
  return {};
}

Status extract_in_order(zip_t* zip, const std::vector<EntryPlan>& entries) {
  std::vector<char> buffer(copy_buffer_bytes);
  for (const EntryPlan& entry : entries) {
    if (auto prepared = prepare_entry(entry); !prepared) return prepared;
    if (entry.kind != EntryKind::file) continue;
    if (auto written = write_entry_file(zip, entry, buffer); !written) return written;
  }
  return {};
}

// Folders first, in order; then the files over a pool of threads, each with its own handle on
// the same bytes. When several entries fail, the first in archive order is reported, as an
// extraction in order would.
Status extract_in_parallel(std::string_view archive, const std::vector<EntryPlan>& entries) {
  size_t stop_at = entries.size();  // the entry whose folder step failed; none after it start
  Status folder_step;
  for (size_t i = 0; i < entries.size() && folder_step; ++i) {
    folder_step = prepare_entry(entries[i]);
    if (!folder_step) stop_at = i;
  }
  std::vector<size_t> files;
  for (size_t i = 0; i < stop_at; ++i) {
    if (entries[i].kind == EntryKind::file) files.push_back(i);
  }
  const unsigned threads = threads_for(files.size());
  struct Worker {
    ZipHandle zip;
    std::vector<char> buffer;
  };
  std::vector<Worker> workers(threads);
  std::vector<char> created(files.size(), 0);  // each written by the one thread that has the entry
  auto failed =
      first_failure(files.size(), threads, [&](unsigned slot, size_t k) -> std::optional<std::string> {
        Worker& worker = workers[slot];
        if (!worker.zip) {
          auto opened = open_archive(archive);
          if (!opened) return opened.error();
          worker.zip = std::move(*opened);
          worker.buffer.resize(copy_buffer_bytes);
        }
        bool made = false;
        auto written = write_entry_file(worker.zip.get(), entries[files[k]], worker.buffer, &made);
        created[k] = made;
        if (!written) return written.error();
        return std::nullopt;
      });
  if (!failed) return folder_step;
  // An extraction in order would have stopped here: files of later entries already begun go.
  for (size_t k = failed->first + 1; k < files.size(); ++k) {
    if (created[k]) ::unlink(entries[files[k]].out.c_str());
  }
  return fail(failed->second);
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
  auto zip = open_archive(archive);
  if (!zip) return std::move(zip).take_error();
  Plan plan = plan_entries(zip->get(), archive, destination);
  if (auto room = check_free_space(plan.entries, destination); !room) return room;
  Status unpacked = entries_are_independent(plan.entries, destination) && usable_cores() > 1
                        ? extract_in_parallel(archive, plan.entries)
                        : extract_in_order(zip->get(), plan.entries);
  if (!unpacked) return unpacked;
  if (plan.failure) return fail(plan.failure->second);
  return {};
}

}  // namespace ka

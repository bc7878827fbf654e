// Any bytes as installed.json: the reader returns records or an error, never throws or crashes,
// and whatever it accepts is written back into text that reads as the same records. The same
// bytes as an upsert's "entry" argument: a record the argument check accepts always converts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "commands/base/json.h"
#include "commands/engine/manifest.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "manifest fuzz: %s\n", what);
  std::abort();
}

bool same(const std::vector<ka::InstalledPluginRecord>& a, const std::vector<ka::InstalledPluginRecord>& b) {
  return ka::records_to_json(a) == ka::records_to_json(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto records = ka::parse_manifest(text);
  if (records) {
    auto bytes = ka::serialize_manifest(*records);
    require(bytes.ok(), "accepted records do not serialize");
    auto again = ka::parse_manifest(*bytes);
    require(again.ok(), "written manifest does not read back");
    require(same(*records, *again), "written manifest reads back different");
  } else {
    require(!records.error().empty(), "empty parse error");
  }

  ka::Json entry = ka::Json::parse(text, nullptr, false);
  if (!entry.is_discarded() && !ka::check_installed_record(entry)) {
    auto record = ka::record_from_json(entry);
    require(record.ok(), "checked entry does not convert");
    std::vector<ka::InstalledPluginRecord> list;
    ka::upsert_record(list, *record);
    auto bytes = ka::serialize_manifest(list);
    // A record built from text the JSON reader accepted holds valid UTF-8 only.
    require(bytes.ok(), "upserted entry does not serialize");
    require(ka::parse_manifest(*bytes).ok(), "upserted entry does not read back");
  }
  return 0;
}

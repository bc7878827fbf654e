// Any bytes as config.json: the reader gives a configuration or nothing (the defaults), never
// throws or crashes, and a configuration it accepts is written back into text that reads the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "commands/shell/install_config.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "config fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  auto config = ka::parse_config(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!config) return 0;
  auto bytes = ka::serialize_config(*config);
  require(bytes.ok(), "accepted config does not serialize");
  auto again = ka::parse_config(*bytes);
  require(again.has_value(), "written config does not read back");
  require(
      again->custom_vst3_path == config->custom_vst3_path && again->custom_au_path == config->custom_au_path,
      "written config reads back different");
  auto folders = ka::apply_folder_rule(*again, "/home/fuzz");
  require(!config->custom_vst3_path || folders.vst3 == *config->custom_vst3_path,
          "custom VST3 folder not used");
  return 0;
}

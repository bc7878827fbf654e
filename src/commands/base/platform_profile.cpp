/*
 * Holds two constant tables of platform settings and picks one for the process from an environment
 * variable. profile_named does the matching for both callers: active_profile turns a failure into
 * the Linux table, while check_profile_environment passes the failure on. The start-up check
 * therefore has to run first, or a bad value would go unnoticed.
 */
#include "commands/base/platform_profile.h"

#include <cstdlib>
#include <string>

namespace ka {
namespace {

using Leaf = FolderRule::Leaf;

// Two keys may share a display name, as "fl64" and "fl studio" do, when one program runs under
// different process names. Keys must be written in lower case.
constexpr DawName macos_daws[] = {
    {"Ableton Live", "ableton live"},
    {"Logic Pro", "logic pro"},
    {"GarageBand", "garageband"},
    {"Cubase", "cubase"},
    {"Nuendo", "nuendo"},
    {"Studio One", "studio one"},
    {"Reaper", "reaper"},
    {"FL Studio", "fl64"},
    {"FL Studio", "fl studio"},
    {"Bitwig Studio", "bitwig"},
    {"Pro Tools", "pro tools"},
    {"Reason", "reason"},
    {"Digital Performer", "digital performer"},
    {"Luna", "luna"},
};

// Executable names as the Linux builds ship them; a key matches the whole name or the name
// followed by a version or variant ("ardour8", "renoise-3.4.3", "Waveform13").
constexpr DawName linux_daws[] = {
    {"Reaper", "reaper"},
    {"Bitwig Studio", "bitwig-studio"},
    {"Bitwig Studio", "bitwigstudio"},
    {"Ardour", "ardour"},
    {"Renoise", "renoise"},
    {"Tracktion Waveform", "tracktion-waveform"},
    {"Tracktion Waveform", "waveform"},
    {"LMMS", "lmms"},
    {"Qtractor", "qtractor"},
    {"Zrythm", "zrythm"},
    {"Carla", "carla"},
};

// No folder here names an XDG variable, so all four lie under HOME. data and config follow the
// same rule and share one folder, while logs and app_support end in the application identifier.
// Designated initializers must keep the order in which the struct declares its fields.
constexpr PlatformProfile macos{
    .name = "macos",
    .platform_tag = "macos-arm64",
    .data = {nullptr, "Library/Application Support", Leaf::manager},
    .config = {nullptr, "Library/Application Support", Leaf::manager},
    .logs = {nullptr, "Library/Logs", Leaf::identifier},
    .app_support = {nullptr, "Library/Application Support", Leaf::identifier},
    .default_vst3 = "Library/Audio/Plug-Ins/VST3",
    .default_au = "Library/Audio/Plug-Ins/Components",
    .quarantine = true,
    .tools_on_path = true,
    .opener = "open",
    .opener_takes_double_dash = true,
    .self_update = true,
    .desktop_entries_by_identifier = false,
    .tray_may_be_missing = false,
    .process_names = ProcessNames::ps_short,
    .daws = macos_daws,
};

// data and app_support share a base and differ only in the leaf, so the session file does not sit
// beside installed.json. With XDG_DATA_HOME unset, data becomes .local/share/KestruneAudio/Manager
// under HOME.
constexpr PlatformProfile linux_edition{
    .name = "linux",
    .platform_tag = "linux-x64",
    .data = {"XDG_DATA_HOME", ".local/share", Leaf::manager},
    .config = {"XDG_CONFIG_HOME", ".config", Leaf::manager},
    .logs = {"XDG_STATE_HOME", ".local/state", Leaf::manager},
    .app_support = {"XDG_DATA_HOME", ".local/share", Leaf::identifier},
    .default_vst3 = ".vst3",
    .default_au = nullptr,
    .quarantine = false,
    .tools_on_path = false,
    .opener = "xdg-open",
    .opener_takes_double_dash = false,
    .self_update = false,
    .desktop_entries_by_identifier = true,
    .tray_may_be_missing = true,
    .process_names = ProcessNames::proc_full,
    .daws = linux_daws,
};

constexpr const char* profile_variable = "KESTRUNE_PROFILE";

}  // namespace

const PlatformProfile& macos_profile() { return macos; }
const PlatformProfile& linux_profile() { return linux_edition; }

// The null test must come before the string_view is built, since that reads up to the terminator.
// Matching is exact, so "Linux" is refused. The returned pointer refers to a constant that lasts
// for the whole run.
Result<const PlatformProfile*> profile_named(const char* value) {
  if (value == nullptr || *value == '\0') return &linux_edition;
  const std::string_view name(value);
  if (name == macos.name) return &macos;
  if (name == linux_edition.name) return &linux_edition;
  return fail(std::string(profile_variable) + " must be \"macos\" or \"linux\", not \"" + std::string(name) +
              "\"");
}

const PlatformProfile& active_profile() {
  // A static local is initialized once, even when several threads arrive together, so later
  // changes to the variable have no effect.
  static const PlatformProfile* const chosen = [] {
    auto named = profile_named(std::getenv(profile_variable));
    return named ? *named : &linux_edition;
  }();
  return *chosen;
}

// Reads the variable itself because active_profile hides a bad value. On success it also calls
// active_profile, which fixes the choice at this point.
Status check_profile_environment() {
  auto named = profile_named(std::getenv(profile_variable));
  if (!named) return std::move(named).take_error();
  (void)active_profile();
  return {};
}

}  // namespace ka

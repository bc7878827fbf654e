#pragma once
// The two platform editions one build can run as: `macos` (the behaviour of the macOS product,
// exactly) and `linux`. Everything that differs between them is one row of this table, so the
// window and kestrune-cli always agree. KESTRUNE_PROFILE chooses; unset means linux.

#include <span>
#include <string_view>

#include "commands/base/result.h"

namespace ka {

// A DAW as the running-DAW check names it, and the lower-case key a process name must match.
struct DawName {
  const char* display_name;
  std::string_view key;
};

// Where running processes are named from.
enum class ProcessNames {
  ps_short,   // `ps -A -o comm=` through PATH, matched as the macOS product does
  proc_full,  // /proc/PID/exe and /proc/PID/cmdline: the whole name, never the 15-byte comm
};

// One of a profile's folders: a base folder (an XDG base variable when it holds an absolute
// path, else a folder under HOME) and a leaf below it.
struct FolderRule {
  enum class Leaf { manager, identifier };  // KestruneAudio/Manager, or the application identifier
  const char* xdg_variable;                 // nullptr: always the folder under HOME
  const char* home_base;                    // relative to HOME
  Leaf leaf;
};

struct PlatformProfile {
  std::string_view name;               // "macos" or "linux": KESTRUNE_PROFILE and the start line
  std::string_view platform_tag;       // sent to the service; get_current_platform
  FolderRule data;                     // installed.json
  FolderRule config;                   // config.json
  FolderRule logs;                     // manager.log, panic.log
  FolderRule app_support;              // the session file
  const char* default_vst3;            // under HOME
  const char* default_au;              // under HOME; nullptr: no Audio Unit bundles on this platform
  bool quarantine;                     // the quarantine attribute is cleared from staged bundles
  bool tools_on_path;                  // the stand-in macOS tools go in front of PATH at start
  const char* opener;                  // hands a path or an address to the desktop
  bool opener_takes_double_dash;       // `open -- path`; xdg-open takes no options before the path
  bool self_update;                    // false: the package manager updates the manager
  bool desktop_entries_by_identifier;  // the autostart entry: <identifier>.desktop with Icon=
  bool tray_may_be_missing;            // without a tray host, close quits and --background is ignored
  ProcessNames process_names;
  std::span<const DawName> daws;
};

const PlatformProfile& macos_profile();
const PlatformProfile& linux_profile();

// The profile a KESTRUNE_PROFILE value names: nullptr or "" gives linux; "macos" or "linux";
// anything else fails with the message the programs print at start.
Result<const PlatformProfile*> profile_named(const char* value);

// The profile of this process, from KESTRUNE_PROFILE read once at first use (an invalid value
// falls back to linux here; check_profile_environment refuses it at start).
const PlatformProfile& active_profile();

// Called first by the window and the CLI: the start-up refusal for a bad KESTRUNE_PROFILE.
Status check_profile_environment();

}  // namespace ka

// ka-reliability: measures what the install path promises under faults, through the real
// kestrune-cli and the stand-in service, and prints the figures.
//   ka-reliability --cli PATH [--service PATH] [--crash-lib PATH] [--quick] [--trials N]
// Exit status 1 when any outcome is bad.
//
// Sections: random SIGKILLs during download_and_install_plugin over an installed bundle;
// SIGKILL at every rename of an install (with the preloaded crash library); SIGKILLs during
// upsert_installed_plugin and set_custom_install_paths; network faults; concurrent installs and
// rapid upserts. Everything runs under one temporary folder, only against 127.0.0.1.

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/base/json.h"
#include "commands/command_table.h"
#include "commands/dispatch/dispatcher.h"
#include "commands/dispatch/worker_pool.h"
#include "commands/engine/manifest.h"
#include "commands/engine/verified_download.h"
#include "commands/shell/install_config.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// ---------- small tools ----------

std::string read_file(const fs::path& path) {
  // A file that is missing or can't be opened reads as an empty string, just like an empty one.
  // Where the difference matters, as in check_state_file, the caller tests for the file first.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // can be read or zipped right after.
  std::ofstream(path, std::ios::binary) << bytes;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Options {
  std::string cli;
  std::string service;
  std::string crash_lib;
  bool quick = false;
  std::string only;  // run one section: crash, state, faults, concurrency
  int trials = 200;
  int state_trials = 100;
};

// The private home and temp folder of one section or one fault. The other paths follow from home,
// because the CLI is started with HOME set to it; they must match where the CLI really installs
// and keeps its data, or the checks look in the wrong place.
struct Places {
  fs::path home;
  fs::path tmp;
  fs::path vst3() const { return home / "Library/Audio/Plug-Ins/VST3"; }
  fs::path components() const { return home / "Library/Audio/Plug-Ins/Components"; }
  fs::path data() const { return home / "Library/Application Support/KestruneAudio/Manager"; }
  fs::path work(const std::string& slug) const { return tmp / "kestrune-manager" / "downloads" / slug; }
};

Places make_places(const fs::path& root, const std::string& name) {
  Places places{root / name / "home", root / name / "tmp"};
  fs::create_directories(places.home);
  fs::create_directories(places.tmp);
  return places;
}

// ---------- the CLI as a child process ----------

struct Child {
  // -1 means there is no process to wait for: the spawn failed, or ended_before has already
  // collected the child.
  pid_t pid = -1;
  fs::path out, err;
  Clock::time_point started;
};

struct Finished {
  // A child killed by SIGKILL shows up here as -9, which is how the rename trials tell a crash
  // from an ordinary failure. The value stays -1 when the child never started.
  int status = -1;  // exit status, or -signal
  std::string out, err;
  double seconds = 0;
};

Child spawn_cli(const Options& options, const Places& places, const std::vector<std::string>& args,
                const std::vector<std::string>& extra_env = {}) {
  // A number of its own for every child keeps the output files of children that run at the same
  // time apart. It is never reset, so no name comes back within a run.
  static std::atomic<int> counter{0};
  Child child;
  int n = counter++;
  child.out = places.tmp / ("cli-" + std::to_string(n) + ".out");
  child.err = places.tmp / ("cli-" + std::to_string(n) + ".err");
  // The stand-ins of the host tools (xattr among them) beside the CLI, as the window puts them
  // on PATH: the quarantine step is inside the kill window.
  const fs::path tools = fs::path(options.cli).parent_path() / "tools";
  // This is the child's whole environment; nothing is inherited from the shell that started the
  // trials. Items from extra_env, such as the preload settings, are added at the end.
  std::vector<std::string> env = {"HOME=" + places.home.string(), "TMPDIR=" + places.tmp.string(),
                                  "PATH=" + tools.string() + ":/usr/bin:/bin",
                                  // The figures are taken on the profile whose folders this knows.
                                  "KESTRUNE_PROFILE=macos"};
  for (const auto& item : extra_env) env.push_back(item);
  std::vector<std::string> argv = {options.cli};
  for (const auto& arg : args) argv.push_back(arg);
  // The pointers refer into the strings of argv and env, so they are taken only once both vectors
  // are complete: a later push_back could move the strings. Both lists must end in a null pointer.
  std::vector<char*> c_argv, c_env;
  for (auto& item : argv) c_argv.push_back(item.data());
  c_argv.push_back(nullptr);
  for (auto& item : env) c_env.push_back(item.data());
  c_env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output goes to files and not to pipes, so a child that writes a lot never blocks on a
  // reader, and install_phase can read its progress while it is still running.
  posix_spawn_file_actions_addopen(&actions, 1, child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Taken before the spawn, so the delays and durations counted from here include starting the
  // process.
  child.started = Clock::now();
  if (posix_spawn(&child.pid, options.cli.c_str(), &actions, nullptr, c_argv.data(), c_env.data()) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

Finished finish(Child& child, bool kill_it = false) {
  Finished done;
  if (child.pid < 0) return done;
  // The child has not been waited for yet, so its pid can't belong to another process, even if it
  // has just ended by itself. In that case the signal does nothing and the status below is the
  // child's own.
  if (kill_it) kill(child.pid, SIGKILL);
  int raw = 0;
  waitpid(child.pid, &raw, 0);
  // The duration runs from just before the spawn to the moment the child is collected, before its
  // output is read.
  done.seconds = seconds_since(child.started);
  done.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  done.out = read_file(child.out);
  done.err = read_file(child.err);
  fs::remove(child.out);
  fs::remove(child.err);
  return done;
}

Finished run_cli(const Options& options, const Places& places, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_env = {}) {
  Child child = spawn_cli(options, places, args, extra_env);
  return finish(child);
}

// The command's own message: the "error: " line of standard error.
std::string error_line(const std::string& err) {
  // Takes the text after the first "error: ", 7 characters long, up to the end of that line. For
  // "error: disk full" and a newline, at is 0 and end is 16, so 16 - 0 - 7 = 9 characters remain:
  // "disk full". Without such a line the result is empty.
  auto at = err.find("error: ");
  if (at == std::string::npos) return {};
  auto end = err.find('\n', at);
  return err.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

// ---------- packages ----------

using Tree = std::map<std::string, std::string>;  // relative path -> content ("/" for a folder)

// Two trees are equal only when the same relative paths exist with the same bytes, which makes the
// comparison of whole bundles a single ==. Folders are entries too, so a missing empty folder
// counts as a difference. A root that is no folder gives an empty tree.
Tree read_tree(const fs::path& root) {
  Tree tree;
  std::error_code error;
  if (!fs::is_directory(root, error)) return tree;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::string relative = fs::relative(it->path(), root).string();
    tree[relative] = it->is_directory() ? "/" : read_file(it->path());
  }
  return tree;
}

// A test package both as the zip to serve and as the trees its two bundles must have once
// installed. The trees are read from the same files the zip is made of, so an installed bundle can
// be compared byte for byte.
struct Package {
  std::string name;  // bundle base name, e.g. Kestrel
  std::string version;
  std::string bytes;  // the zip
  std::string sha256;
  Tree vst3, component;  // what each bundle must hold
};

// The same seed gives the same bytes. Random content hardly compresses, so the zip stays about as
// large as the files and the download takes real time. Each draw fills 8 bytes: for a size of 12
// the second draw supplies only 4.
std::string pseudo_random(size_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    uint64_t value = random();
    for (size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(value >> (8 * j));
  }
  return bytes;
}

// A package with NAME.vst3 and NAME.component, each with enough files that copying takes a while.
Package make_package(const fs::path& scratch, const std::string& name, const std::string& version, int files,
                     size_t binary_size) {
  Package package{name, version, {}, {}, {}, {}};
  fs::path tree = scratch / ("pkg-" + name + "-" + version);
  fs::remove_all(tree);
  // The seed depends on name and version and grows by one per random file, so two versions differ
  // in each of their files. A bundle put together from both versions can then match neither tree.
  uint64_t seed = std::hash<std::string>{}(name + version);
  for (const char* kind : {".vst3", ".component"}) {
    fs::path bundle = tree / (name + kind) / "Contents";
    write_file(bundle / "Info.plist", "<plist>" + name + " " + version + "</plist>\n");
    write_file(bundle / "MacOS" / name, pseudo_random(binary_size, seed++));
    for (int i = 0; i < files; ++i)
      write_file(bundle / "Resources" / ("part-" + std::to_string(i) + ".bin"), pseudo_random(4096, seed++));
  }
  package.vst3 = read_tree(tree / (name + ".vst3"));
  package.component = read_tree(tree / (name + ".component"));
  fs::path zip = scratch / (name + "-" + version + ".zip");
  // zip adds to an archive that already exists, so an old one of the same name has to go first.
  fs::remove(zip);
  // The cd makes the names in the archive start at the bundles and not at the scratch folder. The
  // level -1 favours speed, as the content hardly compresses anyway.
  std::string command = "cd '" + tree.string() + "' && zip -q -1 -r '" + zip.string() + "' .";
  if (std::system(command.c_str()) != 0) {
    std::cerr << "ka-reliability: zip failed\n";
    // Status 2 stands for a run that could not be set up; status 1 is kept for bad outcomes.
    std::exit(2);
  }
  package.bytes = read_file(zip);
  package.sha256 = ka::hex_sha256(package.bytes);
  return package;
}

// Serves /pkg/<name>-<version>.zip from memory.
class PackageServer {
 public:
  PackageServer() {
    // The port is bound before the thread starts, so url() is correct as soon as the constructor
    // returns. The wait that follows makes sure the server is really running before the first
    // request or a stop().
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PackageServer() {
    // stop() makes the listening call in the thread return. Without it the join would wait
    // forever.
    server_.stop();
    thread_.join();
  }
  std::string add(const Package& package) {
    std::string path = "/pkg/" + package.name + "-" + package.version + ".zip";
    // The handler keeps its own copy of the zip, so the package passed in need not live as long as
    // the server.
    std::string bytes = package.bytes;
    server_.Get(path, [bytes](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "application/zip");
    });
    return url(path);
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

std::vector<std::string> install_args(const std::string& url, const std::string& sha, const std::string& slug,
                                      const std::string& filename) {
  // The arguments of one CLI call: the word invoke, the command's name and its JSON as one text.
  // The inner braces of onProgress become an object, {"__channel": 1}.
  ka::Json args = {{"url", url},
                   {"expectedSha256", sha},
                   {"filename", filename},
                   {"pluginSlug", slug},
                   {"onProgress", {{"__channel", 1}}}};
  return {"invoke", "download_and_install_plugin", args.dump()};
}

// ---------- figures ----------

struct Figures {
  // One line of the report per section result, while bad adds up over all of them and decides the
  // exit status in main.
  std::vector<std::string> lines;
  int bad = 0;
  void add(const std::string& line, int bad_count) {
    lines.push_back(line);
    bad += bad_count;
  }
};

std::vector<std::string> notes;  // one line per bad outcome, printed after the figures

void note(const std::string& text) {
  // Only the first 40 notes are kept, so one fault that hits each trial can't flood the report.
  // The counts in the figures are not affected by this limit.
  if (notes.size() < 40) notes.push_back(text);
}

// ---------- crash trials ----------

enum class BundleState { old_version, new_version, absent, mixed };

// Sorts what stands at the final name into one of four states. The link itself is looked at, so a
// dangling symbolic link counts as present and ends up as mixed, not absent. The new tree is
// compared first: when old and new are the same package, the answer is new_version.
BundleState classify(const fs::path& final_path, const Tree& old_tree, const Tree& new_tree) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(final_path, error))) return BundleState::absent;
  Tree tree = read_tree(final_path);
  if (tree == new_tree) return BundleState::new_version;
  if (tree == old_tree) return BundleState::old_version;
  return BundleState::mixed;
}

// True when the folder still holds a hidden staging, backup or lock name. The mark may stand
// anywhere after the leading dot, because a tag can surround it. A folder that does not exist has
// no leftovers.
bool hidden_leftovers(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    // Staging and backup names carry the install's tag; a lock file goes with its install.
    for (const char* hidden : {".ka-install-tmp", ".ka-install-old", ".ka-install-lock"}) {
      if (name.starts_with(".") && name.find(hidden) != std::string::npos) return true;
    }
  }
  return false;
}

// Index 0 is the VST3 bundle and index 1 the component. The pointers refer to packages owned by
// the caller, which must outlive this state, and both must be set before check_after_install reads
// them.
struct InstallCrashState {
  // What each final name holds now: the VST3 and the AU bundle may stand at different versions
  // after a kill between them (there is no rollback across the bundles of one package).
  const Package* current[2] = {nullptr, nullptr};
};

// Checks both bundles after a killed or finished install of `target` over what they held.
// Returns the number of bad bundles and updates the state.
int check_after_install(const Places& places, InstallCrashState& state, const Package& target,
                        std::map<std::string, int>& outcomes, const std::string& what) {
  int bad = 0;
  for (int kind = 0; kind < 2; ++kind) {
    fs::path folder = kind == 0 ? places.vst3() : places.components();
    fs::path final_path = folder / (target.name + (kind == 0 ? ".vst3" : ".component"));
    const Package* before = state.current[kind];
    const Tree& old_tree = kind == 0 ? before->vst3 : before->component;
    const Tree& new_tree = kind == 0 ? target.vst3 : target.component;
    BundleState found = classify(final_path, old_tree, new_tree);
    if (&target == before && found == BundleState::old_version) found = BundleState::new_version;
    switch (found) {
      case BundleState::old_version:
        ++outcomes["old"];
        break;
      case BundleState::new_version:
        ++outcomes["new"];
        // Only a complete new bundle moves the state on, so the next trial compares with what is
        // really installed. After a missing or mixed bundle the last good package stays the
        // reference.
        state.current[kind] = &target;
        break;
      case BundleState::absent:
        ++outcomes["absent"];
        ++bad;
        note(what + ": " + final_path.string() + " is missing");
        break;
      case BundleState::mixed:
        ++outcomes["mixed"];
        ++bad;
        note(what + ": " + final_path.string() + " is neither the old nor the new bundle");
        break;
    }
    // Leftovers are counted but are not bad here, as a killed process can't clean up after itself.
    // The recovery flows are where they must be gone.
    if (hidden_leftovers(folder)) ++outcomes["hidden names left"];
  }
  return bad;
}

// The manifest or config must be valid and hold exactly the old or the new bytes.
int check_state_file(const fs::path& file, const std::string& old_bytes, const std::string& new_bytes,
                     bool manifest, std::map<std::string, int>& outcomes, const std::string& what) {
  std::error_code error;
  // The marker keeps a missing file apart from an empty one: the old content of a file that did
  // not exist yet reads as an empty string, which the marker does not equal.
  std::string bytes = fs::exists(file, error) ? read_file(file) : std::string("<missing>");
  bool valid = manifest ? ka::parse_manifest(bytes).ok() : ka::parse_config(bytes).has_value();
  // The new content is tested first, so a write that changes nothing counts as new. Being valid is
  // not enough: a well-formed file with other content is still a bad outcome, and valid only picks
  // its label, "other" or "damaged".
  if (bytes == new_bytes) {
    ++outcomes["new"];
    return 0;
  }
  if (bytes == old_bytes) {
    ++outcomes["old"];
    return 0;
  }
  ++outcomes[valid ? "other" : "damaged"];
  note(what + ": " + file.filename().string() + " holds neither the old nor the new content (" +
       std::to_string(bytes.size()) + " bytes" + (valid ? "" : ", not valid") + ")");
  return 1;
}

// The map keeps its names sorted, so the same outcomes print in the same order in each run. Counts
// of 3 for new and 17 for old give "new 3, old 17".
std::string summary(const std::map<std::string, int>& outcomes) {
  std::string text;
  for (const auto& [name, count] : outcomes)
    text += (text.empty() ? "" : ", ") + name + " " + std::to_string(count);
  return text;
}

// ---------- the page's install flow, killed anywhere ----------

// The record the page stores after an install (ui/flows/install-entry.ts).
std::vector<std::string> record_args(const std::string& slug, const std::string& version,
                                     const std::string& install_out) {
  // Parsing with exceptions turned off gives a value that is no object when the output is not
  // JSON. The record then gets an empty list of paths and an empty package path instead of ending
  // the run.
  ka::Json result = ka::Json::parse(install_out, nullptr, false);
  ka::Json entry = {
      {"plugin_slug", slug},
      {"version", version},
      {"installed_at", "2026-12-20T00:00:00.000Z"},
      {"install_paths", result.is_object() && result["installed_paths"].is_array() ? result["installed_paths"]
                                                                                   : ka::Json::array()},
      {"package_path", result.is_object() && result["downloaded_path"].is_string() ? result["downloaded_path"]
                                                                                   : ka::Json("")},
      {"beta_only", false}};
  return {"invoke", "upsert_installed_plugin", ka::Json{{"entry", entry}}.dump()};
}

// Reads the links under /proc, so it works on Linux only. The process keeps running meanwhile and
// may close a descriptor between the listing and the read; such a link is skipped. For a process
// that is gone the list is empty.
std::vector<std::string> open_files(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code link_error;
    auto target = fs::read_symlink(fd.path(), link_error);
    if (!link_error) targets.push_back(target.string());
  }
  return targets;
}

bool has_children(pid_t pid) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    // The kernel lists children under the thread that started them, so each thread of the process
    // has to be looked at.
    if (!read_file(task.path() / "children").empty()) return true;
  }
  return false;
}

// Where the install stands at this instant, from what the process has open and what is on disk.
std::string install_phase(const Child& child, const std::string& bundle) {
  // The progress on standard error reaching 100 percent marks the end of the download; before that
  // the open files need no look. The answer is only a label for the report and for the notes, so a
  // step that ends while this runs does no harm.
  if (read_file(child.err).find("\"percent\":100.0") == std::string::npos) return "download";
  // Hidden names beside the final one begin with a dot and the bundle's name: for Kestrel the
  // search is for "/.Kestrel.". A hit here returns at once and so comes before the extraction and
  // the package write.
  const std::string staging = "/." + bundle + ".";
  bool package = false, extracting = false;
  for (const auto& file : open_files(child.pid)) {
    if (file.find(staging) == std::string::npos) continue;
    if (file.find(".ka-install-tmp") != std::string::npos) return "copy";
    if (file.find(".ka-install-old") != std::string::npos) return "old bundle removal";
  }
  // A second look, now at the download folder. An open extracted file outranks an open zip,
  // because the zip can be open during the extraction as well.
  for (const auto& file : open_files(child.pid)) {
    if (file.find("/extracted/") != std::string::npos) extracting = true;
    if (file.find("/kestrune-manager/downloads/") != std::string::npos && file.ends_with(".zip"))
      package = true;
  }
  if (extracting) return "extraction";
  if (package) return "write";
  // The quarantine step runs its tool as a child process, so a child is the sign of it when none
  // of the files above are open.
  if (has_children(child.pid)) return "quarantine";
  // The renames themselves take no time: the crash points below hit each one exactly.
  return "between steps (discovery, locks, renames)";
}

// Waits until the child ends or the deadline passes; true when it ended.
bool ended_before(Child& child, Clock::time_point deadline, Finished& done) {
  // Polls without blocking, about every 300 microseconds. The child is asked before the clock, so
  // one that has ended counts as ended even when the deadline has passed too. With a deadline of
  // time_point::max() this simply waits for the end.
  for (;;) {
    int raw = 0;
    pid_t got = waitpid(child.pid, &raw, WNOHANG);
    if (got == child.pid) {
      done.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      done.out = read_file(child.out);
      done.err = read_file(child.err);
      fs::remove(child.out);
      fs::remove(child.err);
      // The process has been collected, so its pid may be given to another one. The -1 keeps a
      // later finish() from signalling or waiting for it.
      child.pid = -1;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
}

// The manifest after a trial: readable, every other plug-in's record untouched, and a record of
// the plug-in being installed (old or new). Returns the number of lost or damaged records.
int check_manifest(const Places& places, const std::vector<ka::InstalledPluginRecord>& others,
                   const std::string& slug, std::map<std::string, int>& outcomes, const std::string& what) {
  auto records = ka::parse_manifest(read_file(places.data() / "installed.json"));
  if (!records) {
    ++outcomes["damaged"];
    note(what + ": installed.json is damaged: " + records.error());
    return 1;
  }
  int lost = 0;
  for (const auto& other : others) {
    // A record counts as kept only with the same slug and the same version. The slug being
    // installed may stand at either version, so only its presence is asked for below. With one of
    // five others gone and the slug present, the result is 1.
    bool kept = std::any_of(records->begin(), records->end(), [&](const auto& r) {
      return r.plugin_slug == other.plugin_slug && r.version == other.version;
    });
    if (!kept) ++lost;
  }
  if (std::none_of(records->begin(), records->end(), [&](const auto& r) { return r.plugin_slug == slug; }))
    ++lost;
  if (lost) {
    outcomes["records lost"] += lost;
    note(what + ": " + std::to_string(lost) + " manifest records lost");
  }
  return lost;
}

// Records five other plug-ins, installs version 1.0.0, times three whole flows and then kills
// flows at random moments, checking bundles and manifest after each one. Recovery flows in between
// must leave everything clean. With a crash library it then goes through the renames of an install
// one by one. The state carries what is installed from each step to the next, so no install may go
// unchecked.
void random_install_kills(const Options& options, const fs::path& root, Figures& figures) {
  Places places = make_places(root, "crash");
  PackageServer server;
  // Large enough that every step (download, package write, extraction, copy, quarantine,
  // renames, the record) takes a share of the install a random kill can land in.
  const int files = options.quick ? 60 : 120;
  // Both packages have the same name and so share their final paths. Each install replaces the
  // bundle of the one before, which is the case under test.
  Package a = make_package(places.tmp, "Kestrel", "1.0.0", files, 12 << 20);
  Package b = make_package(places.tmp, "Kestrel", "2.0.0", files, 12 << 20);
  std::string url_a = server.add(a), url_b = server.add(b);
  auto args_for = [&](const Package& p) {
    return install_args(&p == &a ? url_a : url_b, p.sha256, "kestrel",
                        "kestrel-" + p.version + "-macos-arm64.zip");
  };
  // The page's whole flow: the install, then the record of what it installed.
  auto flow = [&](const Package& p) {
    auto installed = run_cli(options, places, args_for(p));
    // A failed install is returned as it is and never recorded. Otherwise the result is that of
    // the record call, with the time of both calls added up.
    if (installed.status != 0) return installed;
    auto recorded = run_cli(options, places, record_args("kestrel", p.version, installed.out));
    recorded.seconds += installed.seconds;
    return recorded;
  };

  // Other plug-ins already recorded: a flow killed at any moment must never lose them.
  std::vector<ka::InstalledPluginRecord> others;
  double record_seconds = 0;
  for (int i = 0; i < 5; ++i) {
    others.push_back({"other-" + std::to_string(i),
                      std::to_string(i) + ".0.0",
                      "2026-12-01T00:00:00Z",
                      {"/Plug-Ins/Other" + std::to_string(i) + ".vst3"},
                      "/tmp/o.zip",
                      false});
    const ka::Json result = {{"installed_paths", others.back().install_paths},
                             {"downloaded_path", "/tmp/o.zip"}};
    // Overwritten on each pass, so the time of the last of the five calls remains. It later bounds
    // the random delay of the kills aimed at the record.
    record_seconds =
        run_cli(options, places, record_args(others.back().plugin_slug, others.back().version, result.dump()))
            .seconds;
  }

  // Both names are set to the first version before it is installed; the flow below makes that
  // true, or the section ends there.
  InstallCrashState state{{&a, &a}};
  std::map<std::string, int> outcomes, ignored, phases, records;
  auto first = flow(a);
  if (first.status != 0) {
    figures.add("crash trials: the first install failed: " + error_line(first.err), 1);
    return;
  }
  // How long one whole flow takes: the kills land anywhere from the start to a bit past it.
  std::vector<double> durations;
  // The versions alternate, so each timed flow replaces a bundle as the trials do. The check is
  // there to keep the state current, which ends at version 2.0.0; its outcomes go to a map that is
  // not reported.
  for (const Package* p : {&b, &a, &b}) {
    auto run = flow(*p);
    durations.push_back(run.seconds);
    check_after_install(places, state, *p, ignored, "timing run");
  }
  std::sort(durations.begin(), durations.end());
  // The median of three runs plus a tenth, so a single slow run does not stretch the range. Times
  // of 2.0, 2.2 and 3.0 seconds give 2.42 seconds, and some kills fall just after the flow has
  // ended.
  const double span = durations[1] * 1.1;

  // The seed is fixed, so each run draws the same sequence. The moments of the kills still differ,
  // because they scale with the measured time.
  std::mt19937_64 random(20261220);
  int bad = 0, lost = 0, recoveries = 0, failed_recoveries = 0, killed = 0;
  const int trials = options.quick ? 20 : options.trials;
  for (int trial = 0; trial < trials; ++trial) {
    // The target may be the version already installed. Reinstalling it is a fair case too, and the
    // check then counts the bundle as new.
    const Package& target = random() % 2 ? a : b;
    const auto delay = std::chrono::duration<double>(std::uniform_real_distribution<double>(0, span)(random));
    // The record takes a small share of the flow: every tenth trial aims at it alone.
    const bool at_record = trial % 10 == 4;
    Child child = spawn_cli(options, places, args_for(target));
    // In a trial aimed at the record the install must run to its end, hence no deadline. Otherwise
    // the deadline counts from the start of the install and goes on into the record call, so one
    // delay can hit either of the two.
    auto deadline = at_record ? Clock::time_point::max()
                              : child.started + std::chrono::duration_cast<Clock::duration>(delay);
    Finished done;
    std::string phase = "after the end";
    if (!ended_before(child, deadline, done)) {
      // The phase has to be read before the kill: finish() removes the file with the progress, and
      // the process's entries under /proc go away with it.
      phase = install_phase(child, target.name);
      finish(child, true);
      ++killed;
    } else if (done.status == 0) {
      // Only a successful install is followed by its record, as in the page's flow.
      Child record = spawn_cli(options, places, record_args("kestrel", target.version, done.out));
      // The old deadline was endless, so a new one is drawn from the time a record call takes,
      // counted from this call's own start.
      if (at_record)
        deadline = record.started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                        std::uniform_real_distribution<double>(0, record_seconds)(random)));
      Finished recorded;
      if (!ended_before(record, deadline, recorded)) {
        phase = "record";
        finish(record, true);
        ++killed;
      }
    }
    ++phases[phase];
    const std::string what = "trial " + std::to_string(trial) + " (" + phase + ")";
    bad += check_after_install(places, state, target, outcomes, what);
    lost += check_manifest(places, others, "kestrel", records, what);

    // Every tenth trial: a whole flow runs to its end and must clear what the kills left.
    if (trial % 10 == 9) {
      // Runs after trials 9, 19, 29 and so on. The version is drawn again, so the recovery need
      // not repeat the install that was killed.
      const Package& next = random() % 2 ? a : b;
      auto run = flow(next);
      ++recoveries;
      std::map<std::string, int> after;
      int wrong =
          check_after_install(places, state, next, after, "recovery after trial " + std::to_string(trial));
      wrong +=
          check_manifest(places, others, "kestrel", records, "recovery after trial " + std::to_string(trial));
      auto manifest = ka::parse_manifest(read_file(places.data() / "installed.json"));
      bool recorded = manifest && std::any_of(manifest->begin(), manifest->end(), [&](const auto& r) {
                        return r.plugin_slug == "kestrel" && r.version == next.version;
                      });
      // A recovery must end well, leave both bundles at the new version (hence 2), leave no hidden
      // names and have its version in the manifest. A fresh map per recovery keeps the counts of
      // earlier trials out of this test.
      if (run.status != 0 || wrong || after.count("hidden names left") || after["new"] != 2 || !recorded) {
        ++failed_recoveries;
        note("recovery flow after trial " + std::to_string(trial) + " failed: " + error_line(run.err));
      }
    }
  }
  figures.add(
      "crash trials (SIGKILL at a random moment of the page's install flow, download_and_install_plugin "
      "then upsert_installed_plugin, over an installed bundle, xattr stand-in on PATH): " +
          std::to_string(trials) + " trials (" + std::to_string(killed) +
          " killed before the end), bad outcomes: " + std::to_string(bad + lost) +
          " [kills by phase: " + summary(phases) + "] [bundles: " + summary(outcomes) +
          "] [manifest records lost: " + std::to_string(lost) +
          (records.empty() ? "" : "; " + summary(records)) + "]; recovery flows: " +
          std::to_string(recoveries) + ", failed: " + std::to_string(failed_recoveries),
      bad + lost + failed_recoveries);

  // SIGKILL at each rename of an install, before and after it: every moment a bundle changes hands.
  if (options.crash_lib.empty()) return;
  int points = 0, point_bad = 0;
  std::map<std::string, int> point_outcomes;
  for (const char* when : {"KA_CRASH_AT_RENAME", "KA_CRASH_AFTER_RENAME"}) {
    for (int n = 1; n <= 16; ++n) {
      // Takes the version that the VST3 bundle does not hold, so each round really replaces a
      // bundle.
      const Package& target = state.current[0] == &a ? b : a;
      // The library is preloaded into this one call and counts its renames from 1. The recovery
      // below runs without it.
      auto run = run_cli(options, places, args_for(target),
                         {"LD_PRELOAD=" + options.crash_lib, std::string(when) + "=" + std::to_string(n)});
      bool killed_here = run.status == -SIGKILL;
      point_bad += check_after_install(places, state, target, point_outcomes,
                                       std::string(when) + "=" + std::to_string(n));
      if (killed_here) ++points;
      // Installs the same target again over whatever the crash left. If that works, both bundles
      // stand at one version and the next round starts from a known state.
      auto recovery = run_cli(options, places, args_for(target));
      std::map<std::string, int> after;
      int wrong = check_after_install(places, state, target, after, "recovery after rename crash");
      if (recovery.status != 0 || wrong || after.count("hidden names left")) {
        ++point_bad;
        note(std::string("recovery after ") + when + "=" + std::to_string(n) +
             " failed: " + error_line(recovery.err));
      }
      // A run that survived made fewer than n renames, so higher numbers can't hit anything
      // either. If an install made 4 renames, n = 1 to 4 would be killed and n = 5 would finish: 4
      // points for each of the two settings. The limit of 16 bounds the loop.
      if (!killed_here) break;  // past the last rename
    }
  }
  figures.add("crash points (SIGKILL just before and just after each rename of an install): " +
                  std::to_string(points) + " points, bad outcomes: " + std::to_string(point_bad) +
                  " [bundles: " + summary(point_outcomes) + "]",
              point_bad);
}

// Works out the exact bytes a call should leave, starts the call, kills it at a random moment and
// compares the file with the old and the new bytes. The expected bytes come from the manifest and
// config functions linked into this program, so they must write the same form as the CLI under
// test.
void state_file_kills(const Options& options, const fs::path& root, Figures& figures) {
  Places places = make_places(root, "state");
  std::mt19937_64 random(7);
  const int trials = options.quick ? 20 : options.state_trials;

  // upsert_installed_plugin: a growing manifest, each call killed at a random moment.
  std::map<std::string, int> manifest_outcomes;
  int bad = 0;
  fs::path manifest = places.data() / "installed.json";
  auto upsert_args = [](int i) {
    // The slugs repeat after 25, so the manifest grows to at most 25 records and later calls
    // replace records instead of adding them. The version follows i, so each call still changes
    // the file.
    ka::Json entry = {{"plugin_slug", "plugin-" + std::to_string(i % 25)},
                      {"version", std::to_string(i) + ".0.0"},
                      {"installed_at", "2026-12-20T00:00:00Z"},
                      {"install_paths", {"/Plug-Ins/VST3/P" + std::to_string(i) + ".vst3"}},
                      {"package_path", "/tmp/p" + std::to_string(i) + ".zip"}};
    return std::vector<std::string>{"invoke", "upsert_installed_plugin", ka::Json{{"entry", entry}}.dump()};
  };
  // Five calls fill the manifest first, so that the sixth, which is timed, already rewrites a file
  // with content.
  for (int i = 0; i < 5; ++i) run_cli(options, places, upsert_args(i));
  double upsert_time = run_cli(options, places, upsert_args(5)).seconds;
  for (int trial = 0; trial < trials; ++trial) {
    // Read again in each trial, because the kill before it may have come before or after the
    // change took effect.
    std::string before = read_file(manifest);
    auto records = ka::parse_manifest(before);
    if (!records) {
      ++bad;
      break;
    }
    // The third word of the call is its JSON text. Taking the record from the very text the CLI
    // gets keeps the expected content and the call in step. The trials go on at 6, after the calls
    // 0 to 5 above.
    auto entry = ka::record_from_json(ka::Json::parse(upsert_args(trial + 6)[2])["entry"]);
    ka::upsert_record(*records, *entry);
    std::string after = *ka::serialize_manifest(*records);
    Child child = spawn_cli(options, places, upsert_args(trial + 6));
    // The delay runs up to 1.2 times the measured call, so some calls finish before the kill and
    // the new content is seen as well.
    std::this_thread::sleep_until(
        child.started +
        std::chrono::duration<double>(std::uniform_real_distribution<double>(0, upsert_time * 1.2)(random)));
    finish(child, true);
    bad += check_state_file(manifest, before, after, true, manifest_outcomes,
                            "upsert trial " + std::to_string(trial));
  }

  // set_custom_install_paths: alternating folders.
  std::map<std::string, int> config_outcomes;
  fs::path config = places.data() / "config.json";
  auto config_args = [](int i) {
    // Each third call clears the second folder: i = 3 sends null, while 4 and 5 send the path.
    // This way both forms of the setting get written.
    ka::Json args = {{"vst3Path", "/Volumes/Plugins " + std::to_string(i) + "/VST3"},
                     {"auPath", i % 3 ? ka::Json("/Volumes/AU") : ka::Json(nullptr)}};
    return std::vector<std::string>{"invoke", "set_custom_install_paths", args.dump()};
  };
  // The first call creates the file, so the second, which is timed, measures replacing it as the
  // trials do.
  run_cli(options, places, config_args(0));
  double config_time = run_cli(options, places, config_args(1)).seconds;
  for (int trial = 0; trial < trials; ++trial) {
    std::string before = read_file(config);
    // Must mirror config_args for the same number. For trial 1 that number is 3, so the folder is
    // "/Volumes/Plugins 3/VST3" and the second one is not set.
    ka::ManagerConfig next{"/Volumes/Plugins " + std::to_string(trial + 2) + "/VST3",
                           (trial + 2) % 3 ? std::optional<std::string>("/Volumes/AU") : std::nullopt};
    std::string after = *ka::serialize_config(next);
    Child child = spawn_cli(options, places, config_args(trial + 2));
    std::this_thread::sleep_until(
        child.started +
        std::chrono::duration<double>(std::uniform_real_distribution<double>(0, config_time * 1.2)(random)));
    finish(child, true);
    bad += check_state_file(config, before, after, false, config_outcomes,
                            "config trial " + std::to_string(trial));
  }

  // The same at the rename itself, where the new file takes the old one's place.
  int point_bad = 0, points = 0;
  if (!options.crash_lib.empty()) {
    for (const char* when : {"KA_CRASH_AT_RENAME", "KA_CRASH_AFTER_RENAME"}) {
      std::string before = read_file(manifest);
      auto records = *ka::parse_manifest(before);
      // 999 % 25 is 24, so the call writes plugin-24 with version 999.0.0, a version no trial
      // below 993 uses.
      ka::upsert_record(records, *ka::record_from_json(ka::Json::parse(upsert_args(999)[2])["entry"]));
      run_cli(options, places, upsert_args(999),
              {"LD_PRELOAD=" + options.crash_lib, std::string(when) + "=1"});
      point_bad += check_state_file(manifest, before, *ka::serialize_manifest(records), true,
                                    manifest_outcomes, std::string("upsert ") + when);
      std::string config_before = read_file(config);
      run_cli(options, places, config_args(998),
              {"LD_PRELOAD=" + options.crash_lib, std::string(when) + "=1"});
      // Written out for the number 998 in the call above: 998 % 3 is 2 and not 0, so the second
      // folder is set.
      ka::ManagerConfig next{"/Volumes/Plugins 998/VST3", std::optional<std::string>("/Volumes/AU")};
      point_bad += check_state_file(config, config_before, *ka::serialize_config(next), false,
                                    config_outcomes, std::string("config ") + when);
      points += 2;
    }
  }
  figures.add("state-file kills (SIGKILL at a random moment, and at the rename): upsert_installed_plugin " +
                  std::to_string(trials) + " + set_custom_install_paths " + std::to_string(trials) + " + " +
                  std::to_string(points) + " rename points, bad outcomes: " +
                  std::to_string(bad + point_bad) + " [installed.json: " + summary(manifest_outcomes) +
                  "; config.json: " + summary(config_outcomes) + "]",
              bad + point_bad);
}

// ---------- network faults ----------

// Answers each connection with `serve` after reading the request head.
class RawServer {
 public:
  // Works on plain sockets, so a test can send cut, stalled or wrong answers that an HTTP library
  // would not produce. The zeroed address asks for port 0; the kernel then picks a free port,
  // which getsockname reads back.
  explicit RawServer(std::function<void(int)> serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { loop(); });
  }
  ~RawServer() {
    // The flag comes first, so handlers that are stalling in wait_while stop soon. Shutting the
    // listener down then wakes the blocked accept, and loop() returns so that the join can end.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  const std::atomic<bool>& stopping() const { return stopping_; }

  static void send_all(int socket, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // A client that gave up closes its side, and MSG_NOSIGNAL turns that into an error here
      // instead of a signal. Sending then just stops, since an early end by the client is an
      // expected result of these tests.
      ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

 private:
  void loop() {
    while (!stopping_) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[1024];
      // Reads up to the blank line that ends the request head, which may arrive in several pieces.
      // The content is ignored: every request to this server gets the same answer.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      // Each connection has its own thread, so one that stalls for a long time does not keep
      // others from being accepted. The close comes after the handler, which lets a handler set
      // socket options that act on the close.
      std::thread([this, client] {
        serve_(client);
        ::close(client);
      }).detach();
    }
  }

  std::function<void(int)> serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Sleeps in steps of 20 ms, so that a stalling handler ends soon after its server is told to stop
// instead of using up its full time.
void wait_while(const std::atomic<bool>& stopping, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!stopping && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int free_port() {
  // Binding to port 0 lets the kernel choose an unused port. The socket is closed again, so the
  // number can be handed to a service or used as an address where nobody listens.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  ::close(s);
  return port;
}

// The stand-in service with some fault switches, on a free port, over one seeded data folder.
class Service {
 public:
  Service(const Options& options, const fs::path& data, const std::vector<std::string>& switches) {
    port_ = free_port();
    std::vector<std::string> argv = {options.service,       "--data", data.string(), "--port",
                                     std::to_string(port_), "--quiet"};
    for (const auto& item : switches) argv.push_back(item);
    std::vector<char*> c_argv;
    for (auto& item : argv) c_argv.push_back(item.data());
    c_argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid_, options.service.c_str(), &actions, nullptr, c_argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The process needs time to start, so its health route is asked up to 600 times with pauses of
    // 50 ms, about 30 seconds. When no answer comes the constructor still returns, and the failed
    // sign-in in grant() reports it.
    httplib::Client client("127.0.0.1", port_);
    for (int i = 0; i < 600; ++i) {
      if (auto res = client.Get("/api/health"); res && res->status == 200) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Service() {
    // The service is asked to end and then waited for, so it is gone before the temporary folder
    // with its data is removed.
    kill(pid_, SIGTERM);
    int raw;
    waitpid(pid_, &raw, 0);
  }
  // A download grant for the first plug-in: {url, sha256, filename, slug}.
  std::optional<ka::Json> grant() {
    // Signs in, reads the catalogue and asks for a download of the first plug-in that has a macOS
    // arm64 build and is not beta-only. A step that fails leaves a note and gives no grant.
    httplib::Client client("127.0.0.1", port_);
    auto login = client.Post("/api/auth/login",
                             ka::Json{{"email", "demo@kestrune.audio"}, {"password", "kestrune-demo"}}.dump(),
                             "application/json");
    if (!login || login->status != 200) {
      note("service sign-in failed: " +
           (login ? std::to_string(login->status) + " " + login->body : httplib::to_string(login.error())));
      return std::nullopt;
    }
    httplib::Headers headers = {
        {"Authorization", "Bearer " + ka::Json::parse(login->body)["accessToken"].get<std::string>()}};
    auto catalogue = client.Get("/api/plugins/versions", headers);
    if (!catalogue || catalogue->status != 200) {
      note("service catalogue failed: " +
           (catalogue ? catalogue->body : httplib::to_string(catalogue.error())));
      return std::nullopt;
    }
    // The list is copied out on purpose. The parsed document is a temporary, and looping over a
    // reference into it would read freed memory.
    const ka::Json plugins = ka::Json::parse(catalogue->body)["plugins"];
    for (const auto& plugin : plugins) {
      if (!plugin["platforms"].contains("macos_arm64") || plugin["betaOnly"].get<bool>()) continue;
      auto granted = client.Post(
          "/api/downloads/request", headers,
          ka::Json{{"productId", plugin["productId"]}, {"platform", "macos-arm64"}, {"version", nullptr}}
              .dump(),
          "application/json");
      if (!granted || granted->status != 200) {
        note("service grant failed: " + (granted ? granted->body : httplib::to_string(granted.error())));
        return std::nullopt;
      }
      ka::Json answer = ka::Json::parse(granted->body);
      // The slug comes from the catalogue entry and is added so that the answer alone is enough to
      // build an install call.
      answer["slug"] = plugin["slug"];
      return answer;
    }
    note("service catalogue has no plug-in for macos-arm64");
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// One failing download together with what the CLI must do about it. The healthy function is called
// only after the failed run, so a grant it fetches is fresh when the second install uses it.
struct Fault {
  std::string name;
  std::string url;
  std::string sha256;
  std::string slug;
  std::string filename;
  std::string expected;               // the message, or its beginning when it ends in "*"
  double limit;                       // seconds the failure may take
  std::function<ka::Json()> healthy;  // a grant that works, for the install right after
};

std::set<std::string> paths_under(const std::vector<fs::path>& roots) {
  std::set<std::string> paths;
  std::error_code error;
  for (const auto& root : roots) {
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
      std::string path = it->path().string();
      // Log files and the output files of spawn_cli change with each CLI run and say nothing about
      // the install, so they are left out of the comparison.
      if (path.find("/Library/Logs/") == std::string::npos && path.find("/cli-") == std::string::npos)
        paths.insert(path);
    }
  }
  return paths;
}

// Builds a table of faults first, then runs each of them in a home of its own and follows it with
// an install that must work. The servers are declared ahead of that loop, so they are alive while
// their addresses are in use.
void network_faults(const Options& options, const fs::path& root, Figures& figures) {
  Places base = make_places(root, "faults");
  PackageServer server;
  Package package = make_package(base.tmp, "Merlin", "1.0.0", 20, 1 << 20);
  std::string good_url = server.add(package);
  const std::string good_sha = package.sha256;
  const std::string half = package.bytes.substr(0, package.bytes.size() / 2);
  // Announces the length of the whole package. The handlers that send only half of it therefore
  // leave the client with fewer bytes than promised.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                           std::to_string(package.bytes.size()) + "\r\nConnection: close\r\n\r\n";

  server.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  server.server().Get("/ping-pong/a", [](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/ping-pong/b");
  });
  server.server().Get("/ping-pong/b", [](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", "/ping-pong/a");
  });
  server.server().Get("/boom", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("oops", "text/plain");
  });

  // Declared before they are filled, because the stalling handlers reach their own server through
  // these pointers to see when it is stopping. A handler runs only on a connection, and by then
  // the pointer is set.
  std::unique_ptr<RawServer> cut, reset, stall_body, stall_head, lie;
  cut = std::make_unique<RawServer>([&](int s) { RawServer::send_all(s, head + half); });
  reset = std::make_unique<RawServer>([&](int s) {
    RawServer::send_all(s, head + half.substr(0, 1000));
    // With lingering on and a time of 0 the close drops the connection with a reset. Set before
    // the handler returns, as the server closes the socket right after.
    linger hard{1, 0};  // close with a reset instead of an orderly end
    setsockopt(s, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  });
  stall_body = std::make_unique<RawServer>([&](int s) {
    RawServer::send_all(s, head + half);
    // The stall of 120 seconds is well beyond the 60 seconds named in the expected message, so it
    // is the client that gives up first.
    wait_while(stall_body->stopping(), 120);
  });
  stall_head = std::make_unique<RawServer>([&](int) { wait_while(stall_head->stopping(), 120); });
  // A body longer than its announced length: the extra bytes must not be taken for the package.
  lie = std::make_unique<RawServer>([&](int s) {
    RawServer::send_all(s,
                        "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n" + package.bytes);
  });

  // The healthy grant for the faults made here: the same package from the ordinary server with its
  // true digest.
  auto own = [&]() { return ka::Json{{"url", good_url}, {"sha256", good_sha}, {"filename", "merlin.zip"}}; };
  std::vector<Fault> faults = {
      {"body cut off", cut->url("/p.zip"), good_sha, "merlin", "merlin.zip",
       "failed to read download chunk: *", 15, own},
      {"connection reset", reset->url("/p.zip"), good_sha, "merlin", "merlin.zip",
       "failed to read download chunk: *", 15, own},
      {"500 answer", server.url("/boom"), good_sha, "merlin", "merlin.zip",
       "download request returned status 500 Internal Server Error", 15, own},
      {"redirect to itself", server.url("/loop"), good_sha, "merlin", "merlin.zip",
       "download request failed: *", 15, own},
      {"redirect ping-pong", server.url("/ping-pong/a"), good_sha, "merlin", "merlin.zip",
       "download request failed: *", 15, own},
      {"nothing listening", "http://127.0.0.1:" + std::to_string(free_port()) + "/p.zip", good_sha, "merlin",
       "merlin.zip", "download request failed: *", 15, own},
      {"wrong digest", good_url, std::string(64, '0'), "merlin", "merlin.zip",
       "file integrity check failed (SHA-256 mismatch)", 15, own},
      {"more bytes than announced", lie->url("/p.zip"), good_sha, "merlin", "merlin.zip", "*", 15, own},
  };
  // These two need a full minute each, so a quick run leaves them out. Their limit of 75 seconds
  // leaves 15 for the rest of the call.
  if (!options.quick) {
    faults.push_back({"stalled body", stall_body->url("/p.zip"), good_sha, "merlin", "merlin.zip",
                      "failed to read download chunk: no data received for 60 seconds", 75, own});
    faults.push_back({"stalled before the headers", stall_head->url("/p.zip"), good_sha, "merlin",
                      "merlin.zip", "download request failed: no response within 60 seconds", 75, own});
  }

  // The stand-in service's own switches.
  std::vector<std::unique_ptr<Service>> services;
  // Declared outside the block because the faults pushed below still call it when the loop runs,
  // long after the block has ended.
  std::unique_ptr<Service> healthy_service;
  if (!options.service.empty()) {
    fs::path data = base.tmp / "service-data";
    healthy_service = std::make_unique<Service>(options, data, std::vector<std::string>{});
    auto healthy = [&]() { return healthy_service->grant().value_or(ka::Json::object()); };
    struct Switch {
      std::string name;
      std::vector<std::string> flags;
      std::string expected;
    };
    for (const Switch& sw : std::vector<Switch>{
             {"service: body cut off", {"--cut-download-after", "3000"}, "failed to read download chunk: *"},
             {"service: 500 on packages",
              {"--fail-route", "/packages/*=500"},
              "download request returned status 500 Internal Server Error"},
             {"service: wrong digest",
              {"--wrong-digest", "*"},
              "file integrity check failed (SHA-256 mismatch)"},
         }) {
      // Every switch gets a service process of its own over the same data folder. All of them are
      // kept until the end of the section, since the addresses in their grants are used only in
      // the loop below.
      services.push_back(std::make_unique<Service>(options, data, sw.flags));
      auto grant = services.back()->grant();
      if (!grant) {
        // Without a grant the fault can't be tried. It counts as one bad outcome, so a service
        // that does not start can't pass unnoticed.
        figures.add("network faults: no grant from the stand-in service for " + sw.name, 1);
        continue;
      }
      faults.push_back({sw.name, (*grant)["url"], (*grant)["sha256"], (*grant)["slug"], (*grant)["filename"],
                        sw.expected, 15, healthy});
    }
  }

  int as_specified = 0;
  std::vector<std::string> failed;
  for (const Fault& fault : faults) {
    // The distance from the start of the vector is the fault's index, which gives the folders
    // fault-0, fault-1 and so on. With a fresh home for each, nothing left by one fault can affect
    // the next.
    Places places = make_places(root, "fault-" + std::to_string(&fault - faults.data()));
    run_cli(options, places, {"invoke", "get_manager_version"});  // the log folder, made at every start
    auto before = paths_under({places.home, places.tmp});
    auto run = run_cli(options, places, install_args(fault.url, fault.sha256, fault.slug, fault.filename));
    std::string message = error_line(run.err);
    // Without the star the text must match exactly. With it the rest must be the beginning of the
    // message: rfind from position 0 can only match there. A lone "*" leaves an empty beginning,
    // which fits any message.
    bool message_ok = fault.expected.ends_with("*")
                          ? message.rfind(fault.expected.substr(0, fault.expected.size() - 1), 0) == 0
                          : message == fault.expected;
    bool in_time = run.seconds <= fault.limit;
    auto after = paths_under({places.home, places.tmp});
    // The two sets must be equal, so a path that vanished counts as a change just as a new one
    // does. The loop below names only the new ones.
    bool nothing_written = after == before;
    for (const auto& path : after)
      if (!before.count(path)) note("fault '" + fault.name + "' wrote " + path);
    ka::Json healthy = fault.healthy();
    // Runs in the same home as the failed install, to show that the failure left nothing in the
    // way. A grant that could not be had becomes empty texts, so this install fails and is
    // reported.
    auto next = run_cli(options, places,
                        install_args(healthy.value("url", ""), healthy.value("sha256", ""), fault.slug,
                                     healthy.value("filename", "x.zip")));
    bool next_ok =
        next.status == 0 && ka::Json::parse(next.out, nullptr, false).value("mode", "") == "installed";
    // Status 1 is asked for exactly, so a crash, which would be negative, never passes as an
    // orderly failure, whatever the message says.
    if (run.status == 1 && message_ok && in_time && nothing_written && next_ok) {
      ++as_specified;
    } else {
      failed.push_back(fault.name);
      note("fault '" + fault.name + "': status " + std::to_string(run.status) + ", message \"" + message +
           "\", " + std::to_string(run.seconds) + " s" +
           (nothing_written ? "" : ", wrote files before the digest matched") +
           (next_ok ? "" : ", next install failed: " + error_line(next.err)));
    }
  }
  std::string names;
  for (const auto& fault : faults) names += (names.empty() ? "" : ", ") + fault.name;
  figures.add("network faults: " + std::to_string(faults.size()) + " tried, " + std::to_string(as_specified) +
                  " as specified (message, time, nothing written, next install works)" +
                  (options.quick ? "; the two 60-second stalls only in the full run" : "") + " [" + names +
                  "]",
              static_cast<int>(failed.size()));
}

// ---------- concurrency ----------

ka::Reply dispatch_wait(ka::Dispatcher& dispatcher, const std::string& name, const ka::Json& args,
                        std::promise<ka::Reply>& promise) {
  // Only starts the command; the Reply returned below is empty. The real one arrives through the
  // promise, which must stay where it is until the callback has run. The channel it supplies
  // throws all progress away.
  dispatcher.dispatch(
      name, args,
      [](const ka::Json*) { return std::optional<ka::Channel>(ka::Channel([](const ka::Json&) {})); },
      [&promise](ka::Reply reply) { promise.set_value(std::move(reply)); });
  return {};
}

// Tests the first two cases through a dispatcher inside this process and the others through
// separate CLI processes, because locks have to hold both between threads and between processes.
void concurrency(const Options& options, const fs::path& root, Figures& figures) {
  Places places = make_places(root, "concurrency");
  // The dispatcher runs the commands in this very process, so its own environment has to point at
  // the test folders. It is set before the section starts its server and worker threads.
  setenv("HOME", places.home.c_str(), 1);
  setenv("TMPDIR", places.tmp.c_str(), 1);
  PackageServer server;
  std::vector<Package> packages;
  for (int i = 0; i < 20; ++i)
    packages.push_back(make_package(places.tmp, "Slug" + std::to_string(i), "1.0.0", 10, 256 << 10));
  std::vector<std::string> urls;
  for (const auto& package : packages) urls.push_back(server.add(package));

  // 24 workers are more than the 20 calls of the largest batch, so no call has to wait for a free
  // worker.
  ka::WorkerPool pool(24);
  ka::Dispatcher dispatcher(ka::command_table(), pool, ka::AppHandle{});
  auto install = [&](int i, const std::string& slug) {
    return ka::Json{{"url", urls[i]},
                    {"expectedSha256", packages[i].sha256},
                    {"filename", slug + ".zip"},
                    {"pluginSlug", slug},
                    {"onProgress", {{"__channel", i}}}};
  };
  auto run_all = [&](const std::vector<ka::Json>& calls) {
    // Sized once and never grown, as the callbacks hold references to its elements. Collecting in
    // order blocks until all calls have answered and puts reply i with call i.
    std::vector<std::promise<ka::Reply>> promises(calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
      dispatch_wait(dispatcher, "download_and_install_plugin", calls[i], promises[i]);
    std::vector<ka::Reply> replies;
    for (auto& promise : promises) replies.push_back(promise.get_future().get());
    return replies;
  };

  // 20 different slugs at once.
  std::vector<ka::Json> calls;
  for (int i = 0; i < 20; ++i) calls.push_back(install(i, "slug-" + std::to_string(i)));
  int ok_different = 0;
  for (size_t i = 0; const auto& reply : run_all(calls)) {
    // A good reply alone is not enough: both bundles on disk must match the package byte for byte.
    bool fine =
        reply.kind == ka::Reply::Kind::ok &&
        read_tree(places.vst3() / ("Slug" + std::to_string(i) + ".vst3")) == packages[i].vst3 &&
        read_tree(places.components() / ("Slug" + std::to_string(i) + ".component")) == packages[i].component;
    if (fine)
      ++ok_different;
    else
      note("concurrent install " + std::to_string(i) + ": " + reply.error);
    ++i;
  }

  // Five of the same slug at once: they queue behind each other and all succeed.
  calls.clear();
  // All five install package 0, which the batch before has already put in place, so each one
  // replaces a complete bundle. Because the content is the same, one comparison after the batch is
  // enough.
  for (int i = 0; i < 5; ++i) calls.push_back(install(0, "same"));
  int ok_same = 0;
  for (const auto& reply : run_all(calls)) {
    if (reply.kind == ka::Reply::Kind::ok)
      ++ok_same;
    else
      note("same-slug install: " + reply.error);
  }
  bool same_final = read_tree(places.vst3() / "Slug0.vst3") == packages[0].vst3 &&
                    !hidden_leftovers(places.vst3()) && !hidden_leftovers(places.components());

  // Two products shipping one bundle, installed by two CLI processes at once: installs of
  // different slugs into one final path take turns, and the bundle is always one of the two whole.
  Package shared_a = make_package(places.tmp, "Shared", "1.0.0", 40, 256 << 10);
  Package shared_b = make_package(places.tmp, "Shared", "2.0.0", 40, 256 << 10);
  const std::string url_shared_a = server.add(shared_a), url_shared_b = server.add(shared_b);
  const int shared_rounds = options.quick ? 3 : 10;
  int shared_ok = 0;
  for (int round = 0; round < shared_rounds; ++round) {
    // Both processes are started before either is waited for, so that the installs overlap.
    Child first = spawn_cli(options, places, install_args(url_shared_a, shared_a.sha256, "share-a", "a.zip"));
    Child second =
        spawn_cli(options, places, install_args(url_shared_b, shared_b.sha256, "share-b", "b.zip"));
    Finished done_first = finish(first), done_second = finish(second);
    const Tree vst3 = read_tree(places.vst3() / "Shared.vst3");
    const Tree au = read_tree(places.components() / "Shared.component");
    // Each bundle must be whole by itself, but the two may come from different packages: the turns
    // are taken per final path, so either install can be the last on each of them.
    const bool whole = (vst3 == shared_a.vst3 || vst3 == shared_b.vst3) &&
                       (au == shared_a.component || au == shared_b.component);
    if (done_first.status == 0 && done_second.status == 0 && whole && !hidden_leftovers(places.vst3()) &&
        !hidden_leftovers(places.components()))
      ++shared_ok;
    else
      note("shared bundle round " + std::to_string(round) + ": " + error_line(done_first.err) + " " +
           error_line(done_second.err) + (whole ? "" : " (bundle not whole)"));
  }

  // Rapid upserts from separate CLI processes: the manifest stays valid and no record is lost
  // (each read-change-write holds the manifest's lock).
  const int rounds = options.quick ? 2 : 5, writers = 20;
  int invalid = 0, lost = 0;
  for (int round = 0; round < rounds; ++round) {
    // All 20 writers are started first and collected afterwards, so their changes to the one
    // manifest overlap.
    std::vector<Child> children;
    for (int w = 0; w < writers; ++w) {
      ka::Json entry = {{"plugin_slug", "rapid-" + std::to_string(w)},
                        {"version", std::to_string(round)},
                        {"installed_at", "2026-12-20T00:00:00Z"},
                        {"install_paths", ka::Json::array()},
                        {"package_path", ""}};
      children.push_back(spawn_cli(options, places,
                                   {"invoke", "upsert_installed_plugin", ka::Json{{"entry", entry}}.dump()}));
    }
    for (auto& child : children) finish(child);
    auto records = ka::parse_manifest(read_file(places.data() / "installed.json"));
    if (!records) {
      ++invalid;
      note("manifest invalid after rapid upserts: " + records.error());
      continue;
    }
    // In each round the same 20 slugs are written with the round's number as version, so 20
    // records must carry it afterwards. If only 18 do, 2 updates were lost.
    lost += writers - static_cast<int>(std::count_if(records->begin(), records->end(), [&](const auto& r) {
              return r.version == std::to_string(round);
            }));
  }
  // Adds up the shortfall in each part, so a run without faults gives 0 and each missing success,
  // damaged manifest or lost record counts on its own.
  int bad = (20 - ok_different) + (5 - ok_same) + (same_final ? 0 : 1) + (shared_rounds - shared_ok) +
            invalid + lost;
  figures.add("concurrency: 20 different slugs at once " + std::to_string(ok_different) +
                  "/20 installed; 5 of one slug " + std::to_string(ok_same) + "/5 succeeded, final bundle " +
                  (same_final ? "complete" : "WRONG") +
                  "; two slugs sharing a bundle, two CLI processes at once " + std::to_string(shared_ok) +
                  "/" + std::to_string(shared_rounds) + " rounds whole; rapid CLI upserts " +
                  std::to_string(rounds * writers) + ": manifest invalid " + std::to_string(invalid) +
                  " times, records lost " + std::to_string(lost),
              bad);
}

}  // namespace

// Reads the options, runs the chosen sections one after the other under one new temporary folder
// and prints their results at the end. All sections report into the same Figures.
int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i on to the value, so the loop does not take it for an option next. An option at the
    // very end gets an empty text, which for --cli leads to the message below.
    auto value = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--cli")
      options.cli = value();
    else if (arg == "--service")
      options.service = value();
    else if (arg == "--crash-lib")
      options.crash_lib = value();
    else if (arg == "--only")
      options.only = value();
    else if (arg == "--quick")
      options.quick = true;
    else if (arg == "--trials")
      options.trials = std::stoi(value());
    else {
      std::cerr
          << "usage: ka-reliability --cli PATH [--service PATH] [--crash-lib PATH] [--quick] [--trials N]\n";
      return 2;
    }
  }
  if (options.cli.empty()) {
    std::cerr << "ka-reliability: --cli is required\n";
    return 2;
  }
  // The servers here write to clients that get killed. Without this line a write to a closed
  // connection could end the whole run; now it only returns an error.
  signal(SIGPIPE, SIG_IGN);
  std::string pattern = (fs::temp_directory_path() / "ka-reliability-XXXXXX").string();
  // mkdtemp replaces the X characters inside the string itself, so the final name is in pattern
  // afterwards and each run gets a new folder.
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;

  Figures figures;
  auto timed = [&](const char* name, auto&& section) {
    // Any part of a section's name will do: "state" picks "state-file kills" and "faults" picks
    // "network faults". An empty text runs them all.
    if (!options.only.empty() && std::string(name).find(options.only) == std::string::npos) return;
    auto start = Clock::now();
    section(options, root, figures);
    // The time goes to standard error, so standard output holds nothing but the figures and the
    // notes.
    std::cerr << "ka-reliability: " << name << " took " << static_cast<int>(seconds_since(start)) << " s\n";
  };
  timed("crash trials", random_install_kills);
  timed("state-file kills", state_file_kills);
  timed("network faults", network_faults);
  timed("concurrency", concurrency);

  for (const auto& line : figures.lines) std::cout << line << "\n";
  for (const auto& line : notes) std::cout << "  bad: " << line << "\n";
  std::error_code ignored;
  // A failure to clean up is ignored on purpose, as the exit status should speak only of the
  // outcomes measured.
  fs::remove_all(root, ignored);
  return figures.bad == 0 ? 0 : 1;
}

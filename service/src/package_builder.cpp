/*
 * Builds plug-in packages and the manager's image as ZIP archives with generated contents. Both
 * builders follow the same order: create the folder, open a writer on a temporary file, add the
 * entries, close, and let finish rename the file into place and report its digest and size. The
 * writer remembers a failed addition and skips later ones, so errors surface at close and the
 * steps between need no checks. Until the rename, the final name is untouched.
 */
#include "package_builder.h"

#include <zip.h>

#include <list>
#include <system_error>

#include "commands/base/build_settings.h"
#include "crypto.h"

namespace ka::service {
namespace {

// Deterministic filler that does not compress, so packages have the size of real binaries.
std::string payload(size_t size, const std::string& seed_text) {
  // The seed text is mixed into the starting state byte by byte, so the filler depends on that
  // text and the size alone.
  uint64_t state = 1469598103934665603ull;
  for (unsigned char c : seed_text) state = (state ^ c) * 1099511628211ull;
  std::string out(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Each state supplies eight bytes, lowest first; for a size of 20 the third state supplies
    // only four.
    for (size_t j = 0; j < 8 && i + j < size; ++j) out[i + j] = static_cast<char>(state >> (8 * j));
  }
  return out;
}

// The extra text goes in just before the dictionary closes, so it must be complete key and value
// pairs, or empty.
std::string info_plist(const std::string& name, const std::string& identifier, const std::string& version,
                       const std::string& package_type, const std::string& extra) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleDevelopmentRegion</key><string>English</string>
  <key>CFBundleExecutable</key><string>)" +
         name + R"(</string>
  <key>CFBundleIdentifier</key><string>)" +
         identifier + R"(</string>
  <key>CFBundleInfoDictionaryVersion</key><string>6.0</string>
  <key>CFBundleName</key><string>)" +
         name + R"(</string>
  <key>CFBundlePackageType</key><string>)" +
         package_type + R"(</string>
  <key>CFBundleShortVersionString</key><string>)" +
         version + R"(</string>
  <key>CFBundleVersion</key><string>)" +
         version + R"(</string>
)" + extra +
         R"(</dict>
</plist>
)";
}

// Collects entries, then writes the archive; libzip reads the buffers only at close.
class ZipWriter {
 public:
  Status open(const std::filesystem::path& file) {
    int error = 0;
    // Truncating drops whatever an interrupted build left under the temporary name.
    zip_ = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip_ == nullptr) {
      zip_error_t reason;
      zip_error_init_with_code(&reason, error);
      std::string text = zip_error_strerror(&reason);
      zip_error_fini(&reason);
      return fail("failed to create package: " + text);
    }
    return {};
  }

  void folder(const std::string& name) {
    // Each folder may be added once: zip_dir_add fails on a name already present, and that makes
    // the whole archive fail.
    if (ok_ && zip_dir_add(zip_, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) ok_ = false;
  }

  void file(const std::string& name, std::string content, bool store) {
    if (!ok_) return;
    const std::string& kept = contents_.emplace_back(std::move(content));
    // The final 0 leaves the bytes owned by contents_, so libzip does not free them.
    zip_source_t* source = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
    zip_int64_t index = source ? zip_file_add(zip_, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // libzip takes over the source only when the add succeeds; after a failure it must be freed
      // here.
      if (source) zip_source_free(source);
      ok_ = false;
      return;
    }
    if (store) zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }

  Status close() {
    if (!ok_) {
      // The text must be copied before zip_discard frees the archive it belongs to.
      std::string text = zip_strerror(zip_);
      zip_discard(zip_);
      return fail("failed to create package: " + text);
    }
    if (zip_close(zip_) != 0) {
      std::string text = zip_strerror(zip_);
      // A failed zip_close leaves the archive open, so it has to be discarded here.
      zip_discard(zip_);
      return fail("failed to write package: " + text);
    }
    return {};
  }

 private:
  zip_t* zip_ = nullptr;
  bool ok_ = true;
  std::list<std::string> contents_;  // stable addresses until close
};

// The binary's folder and file name are parameters because the Windows VST3 uses the same tree
// with other names: MacOS/Name against x86_64-win/Name.vst3.
void add_bundle(ZipWriter& zip, const std::string& root, const std::string& executable_folder,
                const std::string& executable, const std::string& plist, std::string binary) {
  zip.folder(root + "/");
  zip.folder(root + "/Contents/");
  zip.file(root + "/Contents/Info.plist", plist, false);
  zip.file(root + "/Contents/PkgInfo", "BNDL????", false);
  zip.folder(root + "/Contents/" + executable_folder + "/");
  zip.file(root + "/Contents/" + executable_folder + "/" + executable, std::move(binary), true);
}

// A VST3 bundle as Linux hosts load it: the shared object under Contents/x86_64-linux.
void add_linux_vst3(ZipWriter& zip, const std::string& root, const std::string& name, std::string binary) {
  zip.folder(root + "/");
  zip.folder(root + "/Contents/");
  zip.folder(root + "/Contents/x86_64-linux/");
  zip.file(root + "/Contents/x86_64-linux/" + name + ".so", std::move(binary), true);
}

// Call only after a successful close, since that is when the archive is written to disk.
Result<BuiltPackage> finish(const std::filesystem::path& temp, const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail("failed to write package: " + ec.message());
  }
  auto digest = sha256_file_hex(file);
  if (!digest) return std::move(digest).take_error();
  return BuiltPackage{*digest, static_cast<int64_t>(std::filesystem::file_size(file, ec))};
}

}  // namespace

Result<BuiltPackage> build_package(const std::filesystem::path& file, const PackageSpec& spec) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("failed to create package folder: " + ec.message());
  // In the same folder as the target, so the rename stays within one file system and replaces an
  // older package in one step. For demo.zip the name is .demo.zip.tmp.
  auto temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  ZipWriter zip;
  if (auto status = zip.open(temp); !status) return std::move(status).take_error();

  const std::string& name = spec.bundle_name;
  std::string identifier = "audio.kestrune." + spec.slug;
  // Version and platform are part of the seed, and each binary adds its own suffix, so the VST3
  // and AU payloads of one package start from different texts.
  std::string seed = spec.slug + "/" + spec.version + "/" + spec.platform;
  // Matches by prefix, so macos_arm64 counts as macOS; a platform that begins with neither macos
  // nor linux gets the Windows layout.
  bool macos = spec.platform.rfind("macos", 0) == 0;
  bool linux_layout = spec.platform.rfind("linux", 0) == 0;

  std::string vst3 = name + ".vst3";
  if (linux_layout)
    add_linux_vst3(zip, vst3, name, payload(spec.payload_bytes, seed + "/vst3"));
  else
    add_bundle(zip, vst3, macos ? "MacOS" : "x86_64-win", macos ? name : name + ".vst3",
               info_plist(name, identifier + ".vst3", spec.version, "BNDL", ""),
               payload(spec.payload_bytes, seed + "/vst3"));
  zip.folder(vst3 + "/Contents/Resources/");
  zip.file(vst3 + "/Contents/Resources/moduleinfo.json",
           "{\n  \"Name\": \"" + name + "\",\n  \"Version\": \"" + spec.version +
               "\",\n  \"Factory Info\": {\"Vendor\": \"Kestrune Audio\"}\n}\n",
           false);
  // Audio Units are an Apple format, so only macOS packages get this second bundle; with a payload
  // size of 1000 such a package carries 2000 bytes of filler.
  if (macos) {
    std::string au_extra = R"(  <key>AudioComponents</key>
  <array><dict>
    <key>manufacturer</key><string>Kstr</string>
    <key>name</key><string>Kestrune Audio: )" +
                           name +
                           R"(</string>
    <key>type</key><string>aufx</string>
    <key>version</key><integer>1</integer>
  </dict></array>
)";
    add_bundle(zip, name + ".component", "MacOS", name,
               info_plist(name, identifier + ".component", spec.version, "BNDL", au_extra),
               payload(spec.payload_bytes, seed + "/au"));
  }
  zip.file(
      "Read Me.txt",
      name + " " + spec.version + " by Kestrune Audio.\nInstall with the Kestrune Audio Download Manager.\n",
      false);
  // A failed addition anywhere above is reported here too, and the temporary file is removed so
  // that it does not stay behind.
  if (auto status = zip.close(); !status) {
    std::filesystem::remove(temp, ec);
    return std::move(status).take_error();
  }
  return finish(temp, file);
}

// The archive holds one app bundle whose executable is a short shell script that prints the
// product name and version, so no filler is needed.
Result<BuiltPackage> build_manager_image(const std::filesystem::path& file, const std::string& version) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("failed to create image folder: " + ec.message());
  auto temp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  ZipWriter zip;
  if (auto status = zip.open(temp); !status) return std::move(status).take_error();
  std::string app = std::string(ka::settings::product_name) + ".app";
  std::string executable = ka::settings::executable_name;
  add_bundle(zip, app, "MacOS", executable,
             info_plist(ka::settings::product_name, ka::settings::app_identifier, version, "APPL", ""),
             "#!/bin/sh\necho \"" + std::string(ka::settings::product_name) + " " + version + "\"\n");
  if (auto status = zip.close(); !status) {
    std::filesystem::remove(temp, ec);
    return std::move(status).take_error();
  }
  return finish(temp, file);
}

}  // namespace ka::service

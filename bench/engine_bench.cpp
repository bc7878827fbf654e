// Helpers for bench/install.sh:
//   kestrune-bench serve FILE [chunked]      serves FILE at /pkg.zip on a free loopback port (with a
//                                             Content-Length, or chunked without one); prints the port
//   kestrune-bench time CMD [ARGS...]        runs CMD; prints "<wall seconds> <peak RSS KiB>" on stderr
//   kestrune-bench extract ZIP DEST          the install's extraction step alone (file mapped)
//   kestrune-bench copy SRC... DESTDIR       the install's bundle copy alone
//   kestrune-bench stage SRC... DESTDIR      the whole bundle install: staged copy, flush, rename
// The floor stages, the least this machine needs for each step in the install's order:
//   kestrune-bench floor-download URL SHA256 FILE   body to memory with the digest alongside, then one write
//   kestrune-bench floor-extract ZIP DEST    parallel inflate-and-write, no checks
//   kestrune-bench floor-copy SRC... DESTDIR parallel copy of the files' bytes, no attributes

#include <curl/curl.h>
#include <fcntl.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "commands/base/parallel_run.h"
#include "commands/engine/bundle_install.h"
#include "commands/engine/zip_extract.h"

namespace {

// A read-only view of a whole file. There is no destructor and no unmapping, so the bytes stay
// valid until the process ends, and the request handlers and zip handles that keep the pointer
// rely on that.
struct Mapped {
  const char* bytes = nullptr;
  size_t size = 0;
};

Mapped map_file(const char* file) {
  const int fd = ::open(file, O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(file);
    std::exit(1);
  }
  const size_t size = static_cast<size_t>(info.st_size);
  // mmap refuses a length of zero, so an empty file is mapped with length 1 while size stays 0.
  // Callers must go by size and not by the pointer. The mapping outlives the descriptor, which is
  // closed straight after.
  void* mapped = ::mmap(nullptr, size > 0 ? size : 1, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  return {static_cast<const char*>(mapped), size};
}

int serve(const char* file, bool chunked) {
  const Mapped package = map_file(file);
  httplib::Server server;
  server.Get("/pkg.zip", [&](const httplib::Request&, httplib::Response& res) {
    const char* bytes = package.bytes;
    const size_t size = package.size;
    if (chunked) {
      res.set_chunked_content_provider("application/zip",
                                       [bytes, size](size_t offset, httplib::DataSink& sink) {
                                         // The library calls this again and again with the number
                                         // of bytes sent so far. A file of 2.5 MiB goes out as 1
                                         // MiB, 1 MiB and 0.5 MiB, and the fourth call, with
                                         // offset equal to size, ends the body.
                                         if (offset >= size) {
                                           sink.done();
                                           return true;
                                         }
                                         sink.write(bytes + offset, std::min<size_t>(size - offset, 1 << 20));
                                         return true;
                                       });
      return;
    }
    // Giving the size makes the library announce a Content-Length. A call may send less than the
    // length it was asked for, here at most 1 MiB, and the library then asks for the rest from the
    // new offset.
    res.set_content_provider(size, "application/zip",
                             [bytes, size](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(bytes + offset, std::min<size_t>(length, 1 << 20));
                               return offset <= size;
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  // The flush by std::endl matters: the next call blocks for as long as the server runs, and a
  // script reading the port from a pipe would otherwise wait for it.
  std::cout << port << std::endl;
  server.listen_after_bind();
  return 0;
}

int time_command(char** argv) {
  // The clock starts before the fork, so the figure includes creating the process and loading the
  // program.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv);
    // Reached only when execvp failed, as it does not return on success. 127 is the shell's status
    // for a command it could not run, and _exit leaves without running the parent's exit handlers
    // in the child.
    std::perror(argv[0]);
    ::_exit(127);
  }
  int status = 0;
  // wait4 fills in the usage of this one child, so the peak memory printed is the command's and
  // not the benchmark's own. On Linux ru_maxrss is in KiB.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%.4f %ld\n", seconds, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int extract(const char* zip, const char* destination) {
  const Mapped package = map_file(zip);
  auto status = ka::extract_zip({package.bytes, package.size}, destination);
  if (!status) std::cerr << status.error() << std::endl;
  return status ? 0 : 1;
}

// Each SRC into DESTDIR/<name of SRC>, as `cp -a SRC... DESTDIR` does.
int copy(int count, char** sources, const char* destination) {
  // Stops at the first source that fails; the sources before it stay copied.
  for (int i = 0; i < count; ++i) {
    const std::filesystem::path source(sources[i]);
    auto status = ka::copy_dir_recursive(source, std::filesystem::path(destination) / source.filename());
    if (!status) {
      std::cerr << status.error() << std::endl;
      return 1;
    }
  }
  return 0;
}

// Each SRC installed into DESTDIR as the install does it (the quarantine step included).
int stage(int count, char** sources, const char* destination) {
  for (int i = 0; i < count; ++i) {
    // Sources are installed one after the other, so a failure leaves the earlier bundles installed
    // and the later ones untouched.
    auto placed = ka::install_bundle_atomic(sources[i], destination);
    if (!placed) {
      std::cerr << placed.error() << std::endl;
      return 1;
    }
  }
  return 0;
}

// The state that floor_body carries from one call of libcurl to the next. A capacity of 0 means
// that no buffer exists yet, and used is both the length of the body so far and the place where
// the next piece goes.
struct FloorBody {
  CURL* curl = nullptr;
  char* bytes = nullptr;  // not zero-filled
  size_t used = 0;
  size_t capacity = 0;
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
};

size_t floor_body(char* data, size_t size, size_t count, void* user) {
  auto& body = *static_cast<FloorBody*>(user);
  const size_t n = size * count;
  // The first piece of the body arrives after the headers, so the length is known by now if the
  // server sent one. Then a single allocation fits the whole body; without a length (curl reports
  // -1) it starts at 64 MiB.
  if (body.capacity == 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(body.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    body.capacity = length > 0 ? static_cast<size_t>(length) : size_t{64} << 20;
    body.bytes = static_cast<char*>(std::malloc(body.capacity));
  }
  // Doubling keeps the number of reallocations low, and the max covers a piece larger than the
  // doubled buffer. With 64 MiB full and 1 MiB arriving, the new capacity is max(65, 128) = 128
  // MiB.
  if (body.used + n > body.capacity) {
    body.capacity = std::max(body.used + n, body.capacity * 2);
    body.bytes = static_cast<char*>(std::realloc(body.bytes, body.capacity));
  }
  std::memcpy(body.bytes + body.used, data, n);
  body.used += n;
  // Hashing each piece as it arrives avoids a second pass over the body. Returning n tells libcurl
  // that all of it was taken; another count would abort the transfer.
  EVP_DigestUpdate(body.digest, data, n);
  return n;
}

int floor_download(const char* url, const char* expected, const char* file) {
  FloorBody body;
  EVP_DigestInit_ex(body.digest, EVP_sha256(), nullptr);
  CURL* curl = curl_easy_init();
  body.curl = curl;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L * 1024L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, floor_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK) return 1;
  curl_easy_cleanup(curl);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(body.digest, digest, &length);
  char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
  // Each call writes two digits and a terminator, and the next call overwrites that terminator.
  // SHA-256 gives 32 bytes, so 64 lower-case digits, and the comparison is exact: the expected
  // digest must be in lower case too.
  for (unsigned int i = 0; i < length; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  if (std::string(hex) != expected) {
    std::cerr << "digest mismatch" << std::endl;
    return 1;
  }
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // write may take fewer bytes than it was given, so the loop goes on from where the last call
  // stopped. An empty body skips the loop and leaves an empty file.
  for (size_t done = 0; done < body.used;) {
    const ssize_t n = ::write(fd, body.bytes + done, body.used - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : 1;
}

int floor_extract(const char* file, const char* destination) {
  const Mapped package = map_file(file);
  // Every call opens a new handle over the same mapped bytes, because one libzip handle must not
  // be used by several threads at once. The 0 tells libzip not to free the bytes, which belong to
  // the mapping.
  auto open_zip = [&] {
    zip_source_t* source = zip_source_buffer_create(package.bytes, package.size, 0, nullptr);
    return zip_open_from_source(source, ZIP_RDONLY, nullptr);
  };
  zip_t* listing = open_zip();
  const auto count = static_cast<size_t>(zip_get_num_entries(listing, 0));
  std::vector<size_t> files;
  // All folders are made here, on one thread, so the workers only have to open files. A name
  // ending in a slash is a folder entry; for a file the parent is created as well, as an archive
  // need not list its folders.
  for (size_t i = 0; i < count; ++i) {
    const std::string name = zip_get_name(listing, i, 0);
    const auto out = std::filesystem::path(destination) / name;
    std::filesystem::create_directories(name.back() == '/' ? out : out.parent_path());
    if (name.back() != '/') files.push_back(i);
  }
  const unsigned threads = ka::threads_for(files.size());
  std::vector<zip_t*> handles(threads, nullptr);
  std::atomic<bool> failed{false};
  ka::parallel_run(
      files.size(), threads,
      [&](unsigned slot, size_t k) {
        // Each slot opens its handle on its first file and keeps it for the later ones, so the
        // zip's directory is read once per slot and not once per file.
        if (handles[slot] == nullptr) handles[slot] = open_zip();
        // One buffer of 256 KiB per thread, reused for all the files that thread writes.
        static thread_local std::vector<char> buffer(256 * 1024);
        const auto out = std::filesystem::path(destination) / zip_get_name(handles[slot], files[k], 0);
        zip_file_t* entry = zip_fopen_index(handles[slot], files[k], 0);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (zip_int64_t n; (n = zip_fread(entry, buffer.data(), buffer.size())) > 0;) {
          if (::write(fd, buffer.data(), static_cast<size_t>(n)) != n) failed = true;
        }
        zip_fclose(entry);
        ::close(fd);
      },
      [](size_t) { return true; });
  return failed ? 1 : 0;
}

int floor_copy(int count, char** sources, const char* destination) {
  struct Item {
    std::filesystem::path from, to;
  };
  std::vector<Item> files;
  for (int i = 0; i < count; ++i) {
    const std::filesystem::path source(sources[i]);
    const auto root = std::filesystem::path(destination) / source.filename();
    std::filesystem::create_directories(root);
    // The walk reaches a folder before what is in it, so each target folder exists before the
    // workers open files there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
      const auto target = root / std::filesystem::relative(entry.path(), source);
      if (entry.is_directory())
        std::filesystem::create_directories(target);
      else
        files.push_back({entry.path(), target});
    }
  }
  std::atomic<bool> failed{false};
  ka::parallel_run(
      files.size(), ka::threads_for(files.size()),
      [&](unsigned, size_t k) {
        const int in = ::open(files[k].from.c_str(), O_RDONLY);
        const int out = ::open(files[k].to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        struct stat info {};
        ::fstat(in, &info);
        // copy_file_range copies inside the kernel and may move fewer bytes than asked. The null
        // offsets make it use and advance both file positions, so the loop only counts down what
        // is left. For an empty file the open above has already done all the work.
        for (off_t left = info.st_size; left > 0;) {
          const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
          if (n <= 0) {
            failed = true;
            break;
          }
          left -= n;
        }
        ::close(in);
        ::close(out);
      },
      [](size_t) { return true; });
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // In the modes with several sources, argc - 3 leaves out the program, the mode and the
  // destination. For "copy A B OUT" argc is 5, so two sources start at argv + 2 and argv[4] is the
  // destination. A known mode with a wrong number of arguments falls through to the usage text and
  // status 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && (argc == 3 || argc == 4)) return serve(argv[2], argc == 4);
  if (mode == "floor-download" && argc == 5) return floor_download(argv[2], argv[3], argv[4]);
  if (mode == "floor-extract" && argc == 4) return floor_extract(argv[2], argv[3]);
  if (mode == "floor-copy" && argc >= 4) return floor_copy(argc - 3, argv + 2, argv[argc - 1]);
  if (mode == "time" && argc >= 3) return time_command(argv + 2);
  if (mode == "extract" && argc == 4) return extract(argv[2], argv[3]);
  if (mode == "stage" && argc >= 4) return stage(argc - 3, argv + 2, argv[argc - 1]);
  if (mode == "copy" && argc >= 4) return copy(argc - 3, argv + 2, argv[argc - 1]);
  std::cerr << "usage: kestrune-bench serve FILE [chunked] | time CMD... | extract ZIP DEST | copy SRC... "
               "DESTDIR | stage SRC... DESTDIR"
               " | floor-download URL SHA256 FILE | floor-extract ZIP DEST | floor-copy SRC... DESTDIR | "
               "stage SRC... DESTDIR"
            << std::endl;
  return 2;
}

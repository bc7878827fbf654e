// Helpers for bench/install.sh:
//   kestrune-bench serve FILE            serves FILE at /pkg.zip on a free loopback port; prints the port
//   kestrune-bench time CMD [ARGS...]    runs CMD; prints "<wall seconds> <peak RSS KiB>" on stderr
//   kestrune-bench extract ZIP DEST      the install's extraction step alone
//   kestrune-bench copy SRC... DESTDIR   the install's bundle copy alone

#include <fcntl.h>
#include <httplib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "commands/engine/bundle_install.h"
#include "commands/engine/zip_extract.h"

namespace {

int serve(const char* file) {
  const int fd = ::open(file, O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(file);
    return 1;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  const char* bytes = static_cast<const char*>(mapped);
  httplib::Server server;
  server.Get("/pkg.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/zip",
                             [bytes, size](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(bytes + offset, std::min<size_t>(length, 1 << 20));
                               return offset <= size;
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::cout << port << std::endl;
  server.listen_after_bind();
  return 0;
}

int time_command(char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv);
    std::perror(argv[0]);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "%.4f %ld\n", seconds, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int extract(const char* zip, const char* destination) {
  std::ifstream in(zip, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto status = ka::extract_zip(buffer.str(), destination);
  if (!status) std::cerr << status.error() << std::endl;
  return status ? 0 : 1;
}

// Each SRC into DESTDIR/<name of SRC>, as `cp -a SRC... DESTDIR` does.
int copy(int count, char** sources, const char* destination) {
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

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve" && argc == 3) return serve(argv[2]);
  if (mode == "time" && argc >= 3) return time_command(argv + 2);
  if (mode == "extract" && argc == 4) return extract(argv[2], argv[3]);
  if (mode == "copy" && argc >= 4) return copy(argc - 3, argv + 2, argv[argc - 1]);
  std::cerr << "usage: kestrune-bench serve FILE | time CMD... | extract ZIP DEST | copy SRC... DESTDIR"
            << std::endl;
  return 2;
}

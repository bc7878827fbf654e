// Runs a fuzz target without libFuzzer, for builds made with g++ (the sanitizer build):
//   TARGET [-runs=N] [-seed=S] FILE_OR_FOLDER...
// Every given file is one input; then N inputs are made by mutating those files at random
// (flipped, inserted, deleted, repeated and cut bytes). Prints "executions: X" at the end.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The fuzz target linked with this file defines this function. C linkage keeps its name unmangled,
// so the same main can drive any one target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size);

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The return value is ignored: the fuzz targets report a broken rule by aborting, which ends the
// whole replay at that input, before the count is printed.
void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// Works on its own copy, so the stored inputs stay intact. The generator is shared by reference
// and keeps advancing, so the same seed, files and file order give the same inputs.
std::string mutate(std::string input, std::mt19937_64& random) {
  const char interesting[] = {'\0', '"', '\\', '[', ']', '{', '}', ',', ':', '\n', '\xff', '\x80', 'u', '0'};
  int steps = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < steps; ++i) {
    // The position may equal the size, so that an insertion can append; cases that touch an
    // existing byte check for that first.
    size_t at = input.empty() ? 0 : random() % (input.size() + 1);
    switch (random() % 6) {
      case 0:
        if (at < input.size()) input[at] = static_cast<char>(input[at] ^ (1 << (random() % 8)));
        break;
      case 1:
        input.insert(at, 1, interesting[random() % sizeof interesting]);
        break;
      case 2:
        if (at < input.size()) input.erase(at, 1 + random() % 4);
        break;
      case 3: {
        if (input.empty()) break;
        size_t from = random() % input.size();
        // Copies 1 to 64 bytes without passing the end: with 10 bytes and from at 7, the length is
        // at most 3.
        size_t length = 1 + random() % std::min<size_t>(64, input.size() - from);
        input.insert(at, input.substr(from, length));
        break;
      }
      case 4:
        // The position is never above the size, so this only shortens the input, down to nothing
        // when it is 0.
        input.resize(at);
        break;
      case 5:
        if (at < input.size()) input[at] = static_cast<char>(random());
        break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::uint64_t seed = 1;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::stol(arg.substr(6));
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = std::stoull(arg.substr(6));
    } else if (std::filesystem::is_directory(arg)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) inputs.push_back(read_file(entry.path()));
    } else {
      inputs.push_back(read_file(arg));
    }
  }
  long executions = 0;
  for (const auto& input : inputs) {
    run(input);
    ++executions;
  }
  // Gives the mutations an empty starting text when no file was given, and keeps the modulo below
  // from dividing by zero.
  if (inputs.empty()) inputs.emplace_back();
  std::mt19937_64 random(seed);
  for (long i = 0; i < runs; ++i) {
    run(mutate(inputs[random() % inputs.size()], random));
    ++executions;
  }
  std::printf("executions: %ld\n", executions);
  return 0;
}

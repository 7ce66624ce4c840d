// A bounded random-input driver for the fuzz targets where libFuzzer is not
// at hand (g++): it takes libFuzzer's flags and corpus arguments, runs each
// seed, then mutated seeds, and keeps the input that brought a failure.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The fuzz target linked with this driver; each run hands it one input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
// A weak declaration: the pointer is null unless a sanitizer runtime supplies the function, which
// main checks before calling it.
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run, written out by any way the run can end badly.
Bytes current;
// The prefix is prepended as it is, so a prefix without a trailing slash becomes part of the file
// name.
std::string artifactPrefix = "./";

// Overwrites any earlier crash-input file; if the file can't be opened, nothing is written or
// reported.
void SaveCurrent() {
  const std::string path = artifactPrefix + "crash-input";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(current.data(), 1, current.size(), f);
    std::fclose(f);
    std::fprintf(stderr, "== failing input (%zu bytes) written to %s\n", current.size(),
                 path.c_str());
  }
}

// Restores the default action and re-raises, so the process still dies by the same signal after
// the input is saved.
void OnSignal(int sig) {
  SaveCurrent();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// An exception escaping the target lands here; abort raises SIGABRT, whose handler writes the same
// input a second time.
void OnTerminate() {
  SaveCurrent();
  std::abort();
}

// Reads the whole file as bytes; a path that can't be opened gives an empty input.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory contributes only the regular files directly inside it, without recursing; any other
// path is read as a single file.
void AddSeeds(const std::filesystem::path& path, std::vector<Bytes>& seeds) {
  if (std::filesystem::is_directory(path)) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());  // the same order on every machine
    for (const auto& file : files) seeds.push_back(ReadFile(file));
  } else {
    seeds.push_back(ReadFile(path));
  }
}

// One to four edits: a byte changed, inserted or removed, a run copied from
// another seed, a run repeated, the input cut short.
Bytes Mutate(const Bytes& base, const std::vector<Bytes>& seeds, std::mt19937_64& rng,
             size_t maxLen) {
  Bytes out = base;
  // pick(n) gives an index in [0, n), or 0 when n is 0, so empty ranges never take a modulo by
  // zero.
  auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // Seven cases: overwrite a byte, flip one bit, insert a byte, erase a run, splice a run from a
    // seed, repeat an own run, or truncate.
    switch (rng() % 7) {
      case 0:
        if (!out.empty()) out[pick(out.size())] = static_cast<uint8_t>(rng());
        break;
      case 1:
        if (!out.empty()) out[pick(out.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 2: {
        // Bytes the parsers care about are likelier than the rest.
        static const char special[] = "'\"-/*;=,()[]\n\r\t .:?0123456789+\\";
        // sizeof special - 1 leaves out the terminating NUL, so only listed characters are picked;
        // half of all inserted bytes come from this list.
        const uint8_t b = rng() % 2 ? static_cast<uint8_t>(special[pick(sizeof special - 1)])
                                    : static_cast<uint8_t>(rng());
        // Positions range over size()+1, so an insert may also append at the end.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)), b);
        break;
      }
      case 3:
        if (!out.empty()) {
          const size_t at = pick(out.size());
          // n is 1 to 8 and never reaches past the end: with 5 bytes and at=3, min(2,8)=2, so n is
          // 1 or 2.
          const size_t n = 1 + pick(std::min<size_t>(out.size() - at, 8));
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                    out.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4: {
        // Without seeds, a run of the input itself is copied instead.
        const Bytes& other = seeds.empty() ? out : seeds[pick(seeds.size())];
        if (other.empty()) break;
        const size_t from = pick(other.size());
        const size_t n = 1 + pick(std::min<size_t>(other.size() - from, 32));
        const Bytes piece(other.begin() + static_cast<std::ptrdiff_t>(from),
                          other.begin() + static_cast<std::ptrdiff_t>(from + n));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)), piece.begin(),
                   piece.end());
        break;
      }
      case 5:
        if (!out.empty()) {
          const size_t from = pick(out.size());
          const size_t n = 1 + pick(std::min<size_t>(out.size() - from, 16));
          const Bytes piece(out.begin() + static_cast<std::ptrdiff_t>(from),
                            out.begin() + static_cast<std::ptrdiff_t>(from + n));
          out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)),
                     piece.begin(), piece.end());
        }
        break;
      default:
        // The new length is anywhere from 0 to the current size, so this case can empty the input
        // but never grows it.
        out.resize(pick(out.size() + 1));
        break;
    }
  }
  // Inserts can push the input past maxLen, so it is cut back once all edits are done.
  if (out.size() > maxLen) out.resize(maxLen);
  return out;
}

void Run(const Bytes& input) {
  // The input is stored before the call, so every handler writes out the one that was running.
  current = input;
  // A copy of exactly the input's size, so reading past it is caught.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  // memcpy is skipped for an empty input, which still passes a valid one-byte buffer with size 0.
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

// Matches only "-name=value" (the value may be empty); "-runs" without "=" is not treated as this
// flag.
bool Flag(const std::string& arg, const char* name, std::string& value) {
  const std::string prefix = std::string("-") + name + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t runs = -1;
  double maxSeconds = 0;
  uint64_t seed = 1;
  size_t maxLen = 4096;
  std::vector<Bytes> seeds;
  // Stays true only while no positional argument is a directory.
  bool onlyFiles = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (Flag(arg, "runs", value)) {
      runs = std::stoll(value);
    } else if (Flag(arg, "max_total_time", value)) {
      maxSeconds = std::stod(value);
    } else if (Flag(arg, "seed", value)) {
      seed = std::stoull(value);
    } else if (Flag(arg, "max_len", value)) {
      maxLen = std::stoul(value);
    } else if (Flag(arg, "artifact_prefix", value)) {
      artifactPrefix = value;
    } else if (!arg.empty() && arg[0] == '-') {
      // Other flags are reported and skipped, so libFuzzer command lines still run.
      std::fprintf(stderr, "ignored flag %s\n", arg.c_str());
    } else {
      onlyFiles = onlyFiles && !std::filesystem::is_directory(arg);
      AddSeeds(arg, seeds);
    }
  }
  // Handlers are installed after argument parsing and before the first input runs.
  std::set_terminate(OnTerminate);
  std::signal(SIGSEGV, OnSignal);
  std::signal(SIGABRT, OnSignal);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);

  // Every seed runs once, unmutated, before any mutation.
  for (const Bytes& s : seeds) Run(s);
  // As with libFuzzer, files alone (no directory, no bound) only replay.
  if (runs < 0 && maxSeconds <= 0 && onlyFiles && !seeds.empty()) {
    std::printf("replayed %zu inputs\n", seeds.size());
    return 0;
  }
  // With neither bound given (a directory or no seeds), the default is 100000 runs.
  if (runs < 0 && maxSeconds <= 0) runs = 100000;
  std::mt19937_64 rng(seed);
  const auto start = std::chrono::steady_clock::now();
  int64_t done = 0;
  // runs stays negative only when max_total_time was given, and then time is the only bound.
  for (; runs < 0 || done < runs; ++done) {
    // The clock is read every 64 runs, so the time limit can be overshot by up to 63 runs.
    if (maxSeconds > 0 && (done & 63) == 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
            maxSeconds)
      break;
    // One time in 16, or always when there are no seeds, mutation starts from an empty input.
    const Bytes base = seeds.empty() || rng() % 16 == 0 ? Bytes() : seeds[rng() % seeds.size()];
    const Bytes input = Mutate(base, seeds, rng, maxLen);
    Run(input);
    // Inputs that ran are seeds too, so edits build on edits.
    if (seeds.size() < 4096 && rng() % 8 == 0) seeds.push_back(input);
  }
  // The seed count includes mutated inputs that were kept along the way.
  std::printf("done %lld runs from %zu seeds\n", static_cast<long long>(done), seeds.size());
  return 0;
}

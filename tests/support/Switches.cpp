// The stand-in library's test switches: client and server identity, fault
// injection by entry point and call count, withheld event answers, held
// event requests, and the remembered blocks.
#include "tests/support/Switches.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The switches are read on any thread that calls the library (a listener's
// thread too) while a test may change them: glibc's setenv can move the
// environment's array under a concurrent getenv, so the library reads them,
// and a test that has it loaded sets them (SetSwitch), under one lock.
static std::mutex g_envMutex;

static bool EnvIs(const char* name, const char* value) {
  std::lock_guard<std::mutex> lock(g_envMutex);
  const char* v = getenv(name);
  return v && strcmp(v, value) == 0;
}

void SetSwitch(const char* name, const char* value) {
  std::lock_guard<std::mutex> lock(g_envMutex);
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

bool ReportFirebirdClient() { return EnvIs("IB_GDS_CLIENT", "firebird"); }

bool PresentServerAsInterBase() { return EnvIs("IB_GDS_SERVER", "interbase"); }

bool WithholdEventAnswers() { return EnvIs("IB_GDS_EVENTS", "withhold"); }

bool HoldEventRequests() { return EnvIs("IB_GDS_EVENTS", "hold"); }

static std::mutex g_holdMutex;
static std::condition_variable g_holdReleased;
static long g_held = 0;
// Counts the releases: a request waits for the next one after its arrival.
static unsigned long g_releases = 0;

void HoldEventRequest() {
  std::unique_lock<std::mutex> lock(g_holdMutex);
  const unsigned long arrival = g_releases;
  ++g_held;
  // The bound keeps a test that never releases from hanging for good.
  g_holdReleased.wait_for(lock, std::chrono::minutes(2), [&] { return g_releases != arrival; });
  --g_held;
}

long HeldEventRequests() {
  std::lock_guard<std::mutex> lock(g_holdMutex);
  return g_held;
}

long ReleaseEventRequests() {
  long released;
  {
    std::lock_guard<std::mutex> lock(g_holdMutex);
    released = g_held;
    ++g_releases;
  }
  g_holdReleased.notify_all();
  return released;
}

struct FaultRule {
  std::string entry;
  long nth;
  IbStatus code;
  long calls;
};

static std::mutex g_faultMutex;
static std::string g_faultSpec;
static std::vector<FaultRule> g_faultRules;
// Looked up by the entry's name as it stands, without a copy.
static std::map<std::string, long, std::less<>> g_calls;

// "entry:N:code" items separated by commas; malformed items are ignored.
static std::vector<FaultRule> ParseFaults(const std::string& spec) {
  std::vector<FaultRule> rules;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(',', start);
    if (end == std::string::npos) end = spec.size();
    std::string item = spec.substr(start, end - start);
    size_t a = item.find(':');
    size_t b = a == std::string::npos ? a : item.find(':', a + 1);
    if (b != std::string::npos) {
      char* stop1 = nullptr;
      char* stop2 = nullptr;
      std::string n = item.substr(a + 1, b - a - 1);
      std::string code = item.substr(b + 1);
      long nth = strtol(n.c_str(), &stop1, 10);
      long long value = strtoll(code.c_str(), &stop2, 10);
      if (a > 0 && !n.empty() && !*stop1 && nth > 0 && !code.empty() && !*stop2 && value != 0)
        rules.push_back({item.substr(0, a), nth, IbStatus(value), 0});
    }
    start = end + 1;
  }
  return rules;
}

// Takes a changed IB_GDS_FAIL: its rules, and the call counts afresh.
static void FollowFaultSpec() {
  std::string spec;
  bool given = false;
  {
    std::lock_guard<std::mutex> lock(g_envMutex);
    if (const char* value = getenv("IB_GDS_FAIL")) spec = value, given = true;
  }
  if (given ? g_faultSpec == spec : g_faultSpec.empty()) return;
  g_faultSpec = spec;
  g_faultRules = ParseFaults(g_faultSpec);
  g_calls.clear();
}

IbStatus InjectedFault(const char* entry) {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  FollowFaultSpec();
  const std::string_view name(entry);
  auto counted = g_calls.find(name);
  if (counted == g_calls.end()) counted = g_calls.emplace(std::string(name), 0).first;
  ++counted->second;
  if (g_faultRules.empty()) return 0;
  IbStatus code = 0;
  for (FaultRule& rule : g_faultRules)
    if (rule.entry == entry && ++rule.calls == rule.nth && !code) code = rule.code;
  return code;
}

long CallsOf(const char* entry) {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  FollowFaultSpec();
  auto found = g_calls.find(std::string_view(entry ? entry : ""));
  return found == g_calls.end() ? 0 : found->second;
}

static constexpr int kBlocks = 4;
static std::mutex g_blockMutex;
static std::vector<unsigned char> g_blocks[kBlocks];
static bool g_kept[kBlocks];

static void Wipe(std::vector<unsigned char>& block) {
  if (!block.empty()) {
    volatile unsigned char* p = block.data();
    for (size_t i = 0; i < block.size(); ++i) p[i] = 0;
  }
  block.clear();
}

void Remember(int what, const void* data, size_t size) {
  if (what < 0 || what >= kBlocks) return;
  std::lock_guard<std::mutex> lock(g_blockMutex);
  Wipe(g_blocks[what]);
  g_kept[what] = false;
  if (!EnvIs("IB_GDS_REMEMBER", "1")) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (bytes) g_blocks[what].assign(bytes, bytes + size);
  g_kept[what] = true;
}

void RememberMore(int what, const void* data, size_t size) {
  if (what < 0 || what >= kBlocks) return;
  std::lock_guard<std::mutex> lock(g_blockMutex);
  if (!g_kept[what] || !EnvIs("IB_GDS_REMEMBER", "1")) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (bytes) g_blocks[what].insert(g_blocks[what].end(), bytes, bytes + size);
}

int Remembered(int what, void* buffer, int size) {
  if (what < 0 || what >= kBlocks) return -1;
  std::lock_guard<std::mutex> lock(g_blockMutex);
  if (!g_kept[what]) return -1;
  const std::vector<unsigned char>& block = g_blocks[what];
  if (buffer && size > 0 && !block.empty())
    memcpy(buffer, block.data(), block.size() < size_t(size) ? block.size() : size_t(size));
  return int(block.size());
}

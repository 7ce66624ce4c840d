// Transport option records: defaults, equality, copying and the proxy the
// environment names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dataaccess/CRVio.h"
#include "foundation/CLRClasses.h"

namespace {

// A fresh proxy resolves DNS, uses no SOCKS and has port 0, and fresh HTTP options are disabled.
// GetProxyOptions without attached proxy options raises ArgumentException whose Message is just
// "ProxyOptions".
TEST(TransportOptionsTest, NewRecordsHoldTheirDefaults) {
  TProxyOptions proxy;
  EXPECT_TRUE(proxy.ResolveDNS);
  EXPECT_EQ(proxy.SocksVersion, svNoSocks);
  EXPECT_EQ(proxy.Port, 0);
  THttpOptions http;
  EXPECT_FALSE(http.Enabled);
  EXPECT_FALSE(http.HasProxyOptions());
  try {
    http.GetProxyOptions();
    ADD_FAILURE() << "no proxy options attached";
  } catch (const ArgumentException& e) {
    EXPECT_EQ(e.Message, "ProxyOptions");
  }
}

// Proxy equality ignores ResolveDNS but compares Password, and is false against nullptr. HTTP
// equality ignores Enabled and the attached proxy but compares Token. SSL equality compares
// Enabled, and text fields such as Cipher compare with case.
TEST(TransportOptionsTest, EqualityIgnoresResolveDNSAndHttpEnabledButNotSSLEnabled) {
  TProxyOptions a, b;
  a.Hostname = b.Hostname = "proxy";
  b.ResolveDNS = false;
  EXPECT_TRUE(a.Equals(&b));
  b.Password = "other";
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(nullptr));

  THttpOptions h1, h2;
  h2.Enabled = true;
  h2.SetProxyOptions(&a);
  EXPECT_TRUE(h1.Equals(&h2));
  h2.Token = "t";
  EXPECT_FALSE(h1.Equals(&h2));

  TSSLOptions s1, s2;
  EXPECT_TRUE(s1.Equals(&s2));
  s2.Enabled = true;
  EXPECT_FALSE(s1.Equals(&s2));
  // Texts compare exactly.
  s2.Enabled = false;
  s2.Cipher = "aes";
  s1.Cipher = "AES";
  EXPECT_FALSE(s1.Equals(&s2));
}

// Assign copies each field of a record of the same kind; a record of another kind or nullptr
// raises EAssignError.
TEST(TransportOptionsTest, AssignCopiesEveryFieldAndRefusesOtherKinds) {
  TSSHOptions ssh;
  ssh.Enabled = true;
  ssh.Hostname = "h";
  ssh.Port = 22;
  ssh.ClientKeyPassword = "k";
  ssh.Path = "/p";
  TSSHOptions sshCopy;
  sshCopy.Assign(&ssh);
  EXPECT_TRUE(sshCopy.Enabled);
  EXPECT_EQ(sshCopy.Port, 22);
  EXPECT_EQ(sshCopy.ClientKeyPassword, "k");
  EXPECT_EQ(sshCopy.Path, "/p");

  TProxyOptions proxy;
  EXPECT_THROW(proxy.Assign(&ssh), EAssignError);
  EXPECT_THROW(proxy.Assign(nullptr), EAssignError);
}

// HTTP Assign keeps the target's own attached proxy object and copies the source proxy's fields
// into it.
TEST(TransportOptionsTest, HttpAssignCopiesAttachedProxyFieldsNotTheReference) {
  TProxyOptions sourceProxy, destProxy;
  sourceProxy.Hostname = "src";
  sourceProxy.Port = 3128;
  THttpOptions source, dest;
  source.Url = "https://tunnel";
  source.AuthenticationType = atBearerToken;
  source.SetProxyOptions(&sourceProxy);
  dest.SetProxyOptions(&destProxy);
  dest.Assign(&source);
  EXPECT_EQ(dest.Url, "https://tunnel");
  EXPECT_EQ(dest.AuthenticationType, atBearerToken);
  EXPECT_EQ(dest.GetProxyOptions(), &destProxy);
  EXPECT_EQ(destProxy.Hostname, "src");
  EXPECT_EQ(destProxy.Port, 3128);
}

// Sets or clears environment variables for one test and restores them.
class ProxyEnvironmentTest : public testing::Test {
protected:
  // Saves each variable with a flag for whether it was set, then unsets it, so every test starts
  // with no proxy variables.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::make_pair(true, std::string(v)) : std::make_pair(false, std::string()));
      unsetenv(name);
    }
  }
  // Restores each variable by position: set ones get their old value back, unset ones are removed
  // again.
  void TearDown() override {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i].first) setenv(kNames[i], saved_[i].second.c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }

  // Both spellings of each name are listed so neither leaks into the tests.
  static constexpr const char* kNames[] = {"all_proxy", "ALL_PROXY", "http_proxy", "HTTP_PROXY",
                                           "socks_proxy", "SOCKS_PROXY"};

private:
  // Kept in the same order as kNames, which TearDown relies on.
  std::vector<std::pair<bool, std::string>> saved_;
};

// GetSystemProxy reads the variable for the type that OnGetProxyType returns. With none set it
// returns false and sets host to "" and port to 0, overwriting -1.
TEST_F(ProxyEnvironmentTest, SystemProxyComesFromTheVariableOfTheProxyType) {
  TProxyOptions proxy;
  proxy.OnGetProxyType = [] { return ptHttp; };
  std::string host;
  int32_t port = -1;
  EXPECT_FALSE(proxy.GetSystemProxy(host, port));
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, 0);

  setenv("HTTP_PROXY", "http://proxy.example:3128", 1);
  EXPECT_TRUE(proxy.GetSystemProxy(host, port));
  // The host keeps the scheme and only the number after the last colon becomes the port.
  EXPECT_EQ(host, "http://proxy.example");
  EXPECT_EQ(port, 3128);

  unsetenv("HTTP_PROXY");
  setenv("all_proxy", "fallback", 1);
  // When the type's own variable is unset, all_proxy is used, and a value without a colon gives
  // port 0.
  EXPECT_TRUE(proxy.GetSystemProxy(host, port));
  EXPECT_EQ(host, "fallback");
  EXPECT_EQ(port, 0);

  // Without a handler the type is socks.
  TProxyOptions socks;
  setenv("socks_proxy", "s:x", 1);
  // Without a handler the type is SOCKS, and a port that is not a number leaves port 0 while the
  // call still succeeds.
  EXPECT_TRUE(socks.GetSystemProxy(host, port));
  EXPECT_EQ(host, "s");
  EXPECT_EQ(port, 0);
}

}  // namespace

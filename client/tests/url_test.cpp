#include <gtest/gtest.h>

#include "murtavine/client/settings.hpp"
#include "murtavine/client/url.hpp"

namespace murtavine {
namespace {

TEST(UrlParser, SerialisesLikeTheUrlStandard) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP://Example.COM", "http://example.com/"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:443/a", "https://example.com/a"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"http://user:pa ss@host/", "http://user:pa%20ss@host/"},
      {"http://[0:0:0:0:0:0:0:1]:8000", "http://[::1]:8000/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://%6Cocalhost/", "http://localhost/"},
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/%2e%2E/c", "http://h/c"},
      {"http://h/..", "http://h/"},
      {R"(http:\\h\a\b)", "http://h/a/b"},
      {"http:h/x", "http://h/x"},
      {"http://h/a b?c d#e f", "http://h/a%20b?c%20d#e%20f"},
      {"http://h/?", "http://h/?"},
      {"http://h/#", "http://h/#"},
      {"  http://h/\t\n ", "http://h/"},
      {"ws://h:80/", "ws://h/"},
      {"file:///tmp/x", "file:///tmp/x"},
      {"file://localhost/tmp", "file:///tmp"},
      {"localhost:8000", "localhost:8000"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"foo://Host/p", "foo://Host/p"},
  };
  for (const auto& [in, out] : cases) {
    auto u = url::parse(in);
    ASSERT_TRUE(u.has_value()) << in;
    EXPECT_EQ(u->href(), out) << in;
  }
}

TEST(UrlParser, Failures) {
  for (const char* in :
       {"", "example.com", "127.0.0.1:8000", "1http://h", "http://", "http:///", "http://h:99999/", "http://h:12a/",
        "http://[::1/", "http://[1:2:3:4:5:6:7:8:9]/", "http://1.2.3.256/", "http://1.2.3.4.5/", "http://0x100000000/",
        "http://a b/", "http://a%20b/", "http://@/", "http://user@/", "http://a<b/", "http://ex\xC3\xA4mple.com/"}) {
    EXPECT_FALSE(url::parse(in).has_value()) << in;
  }
}

TEST(UrlParser, Parts) {
  auto u = url::parse("https://user:secret@Host.Example:8443/v1?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "user");
  EXPECT_EQ(u->password, "secret");
  EXPECT_EQ(*u->host, "host.example");
  EXPECT_EQ(*u->port, 8443);
  EXPECT_EQ(u->path, "/v1");
  EXPECT_EQ(*u->query, "x=1");
  EXPECT_EQ(*u->fragment, "frag");
  EXPECT_EQ(u->href_without_credentials(), "https://host.example:8443/v1?x=1#frag");
}

class NormalizeBaseUrl : public ::testing::Test {
 protected:
  ServiceClient current() {
    auto c = build_client(ServiceSettings{"http://127.0.0.1:8000/v1", "~/raw", 1234});
    EXPECT_TRUE(c);
    return *c;
  }
};

TEST_F(NormalizeBaseUrl, AcceptedAddresses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  HTTPS://Example.COM  ", "https://example.com/v1"},
      {"http://example.com:80", "http://example.com/v1"},
      {"https://example.com:443/", "https://example.com/v1"},
      {"http://example.com:8080/", "http://example.com:8080/v1"},
      {"http://[::1]:8000", "http://[::1]:8000/v1"},
      {"http://user:pw@host.test", "http://host.test/v1"},
      {"http://localhost:8000", "http://localhost:8000/v1"},
  };
  const auto base = current();
  for (const auto& [in, out] : cases) {
    auto c = normalize_base_url(base, in);
    ASSERT_TRUE(c) << in << " " << c.error();
    EXPECT_EQ(c->base_url(), out) << in;
    EXPECT_EQ(c->root(), "~/raw");
    EXPECT_EQ(c->timeout_ms(), 1234u);
    EXPECT_NE(c->http_handle(), base.http_handle());
  }
  EXPECT_EQ(base.base_url(), "http://127.0.0.1:8000/v1");
}

TEST_F(NormalizeBaseUrl, RefusedAddresses) {
  const std::string invalid = "Murtavine URL must be a valid http:// or https:// URL";
  const std::string scheme = "Murtavine URL must start with http:// or https://";
  const std::string base_only = "Enter the base URL only, without a path, query, or hash";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not a url", invalid},
      {"127.0.0.1:8000", invalid},
      {"example.com", invalid},
      {"localhost:8000", scheme},
      {"ftp://example.com", scheme},
      {"file:///tmp", scheme},
      {"http://example.com/v1", base_only},
      {"http://example.com/?", base_only},
      {"http://example.com/#", base_only},
      {"http://example.com?a=1", base_only},
      {"http://", invalid},
  };
  const auto base = current();
  for (const auto& [in, message] : cases) {
    auto c = normalize_base_url(base, in);
    ASSERT_FALSE(c) << in;
    EXPECT_EQ(c.error(), backend_error(message)) << in;
  }
}

}  // namespace
}  // namespace murtavine

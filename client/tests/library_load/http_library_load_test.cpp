// A program of its own, so that nothing earlier in the process has opened the HTTP library.
#include <gtest/gtest.h>
#include <httplib.h>
#include <link.h>
#include <stdlib.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "murtavine/client/download.hpp"
#include "murtavine/client/settings.hpp"

namespace murtavine {
namespace {

bool http_library_mapped() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name != nullptr && std::string_view(info->dlpi_name).find("libcurl") != std::string_view::npos)
          *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

TEST(HttpLibrary, IsOpenedByTheFirstRequestNotByTheClientsStart) {
  httplib::Server server;
  server.Get("/v1/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  for (int i = 0; i < 200 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Made before the client, so it runs after the client and its pooled connection are gone.
  struct StopServer {
    httplib::Server& server;
    std::thread& serving;
    ~StopServer() {
      server.stop();
      serving.join();
    }
  } stop_server{server, serving};

  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  ::setenv("API_BASE_URL", base.c_str(), 1);
  // What start-up builds, and the address checks a page's download makes before it sends.
  auto client = load_client_config();
  ASSERT_TRUE(client);

  EXPECT_TRUE(download::address_allowed({}, "https://updates.example/latest.json"));
  EXPECT_FALSE(http_library_mapped());

  auto response = client->http().perform(HttpRequest{HttpMethod::kGet, base + "/ping", {}, std::nullopt});
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->status(), 200);
  auto body = std::move(response).value().take_body();
  ASSERT_TRUE(body);
  EXPECT_EQ(body.value(), "pong");
  EXPECT_TRUE(http_library_mapped());

  // The library's URL reading answers once it is open.
  EXPECT_TRUE(download::address_allowed({.allow_loopback_http = true}, base + "/ping"));
  EXPECT_FALSE(download::address_allowed({.allow_loopback_http = true}, "http://example.test/"));
}

}  // namespace
}  // namespace murtavine

// Random JSON arguments for every command in the table: the decoders must neither crash nor
// mis-store a value, and a full call answers exactly once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "murtavine/app/dispatch/app_state.hpp"
#include "murtavine/app/dispatch/decode_args.hpp"
#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/session/commands.hpp"
#include "murtavine/client/settings.hpp"
#include "murtavine/shell/app.hpp"

namespace {

using namespace murtavine;
using namespace murtavine::app::dispatch;

// Tasks run inline; blocking jobs are dropped (their commands answer "worker stopped"), so no
// call waits on a network.
class InlineRuntime final : public shell::Runtime {
 public:
  void post_main(std::function<void()> fn) override { fn(); }
  void spawn_blocking(std::function<void()>) override {}
  void spawn(std::function<void()> task) override { task(); }
};

struct World {
  World() {
    // No Secret Service: the credential commands fail fast instead of touching a keyring.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/murtavine-no-bus", 1);
    ::setenv("XDG_CONFIG_HOME", "/nonexistent/murtavine-fuzz-config", 1);
    headless = std::make_shared<shell::HeadlessApp>(std::make_shared<InlineRuntime>(), shell::Paths("fuzz"));
    app = std::make_unique<shell::AppHandle>(headless);
    auto client = build_client(ServiceSettings{"http://127.0.0.1:9/v1", "", 100});
    if (!client) std::abort();
    state = std::make_shared<AppState>(std::move(client).value());
    app->manage(state);
    // Poison the state: service commands end after decoding, before any request.
    try {
      auto guard = lock_service(*state);
      throw 1;
    } catch (int) {
    }
  }
  std::shared_ptr<shell::HeadlessApp> headless;
  std::unique_ptr<shell::AppHandle> app;
  std::shared_ptr<AppState> state;
};

// Reads every declared argument back with the accessor of its type.
void read_back(const CommandSpec& spec, const Args& args) {
  for (const ArgSpec& a : spec.args) {
    if (!args.given(a.key)) {
      if (!a.optional) std::abort();
      continue;
    }
    switch (a.type) {
      case ArgType::text:
        (void)args.opt_text(a.key);
        break;
      case ArgType::boolean:
        (void)args.opt_boolean(a.key);
        break;
      case ArgType::u32:
        (void)args.opt_u32(a.key);
        break;
      case ArgType::i64:
        (void)args.opt_i64(a.key);
        break;
      case ArgType::text_list:
        (void)args.opt_text_list(a.key);
        break;
      case ArgType::json_value:
        if (args.opt_json_value(a.key)->is_null()) std::abort();
        break;
      case ArgType::record:
      case ArgType::record_list:
        break;
    }
  }
}

bool is_subsystem_one(std::string_view name) {
  for (const auto& spec : app::session::commands()) {
    if (spec.name == name) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  auto table = command_table();
  if (size < 1 || table.empty()) return 0;
  const CommandSpec& spec = table[data[0] % table.size()];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto args = nlohmann::json::parse(text, nullptr, false);
  if (args.is_discarded()) args = nlohmann::json(text);

  auto decoded = decode_args(spec, args);
  if (decoded) read_back(spec, decoded.value());

  // Whole calls for the rows whose handlers are safe without a service, bus or window.
  if (is_subsystem_one(spec.name)) {
    int answers = 0;
    Call call{std::string(spec.name), args,
              Responder([&answers](bool, nlohmann::ordered_json) { ++answers; }, std::string(spec.name))};
    if (!dispatch(*world.app, call)) std::abort();
    // Every path has answered by now (tasks run inline, blocking jobs are dropped), once.
    if (answers != 1 || !call.reply.answered()) std::abort();
  }
  return 0;
}

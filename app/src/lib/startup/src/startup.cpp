#include "murtavine/app/startup/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "murtavine/client/settings.hpp"
#include "murtavine/packaging/context.hpp"
#include "murtavine/shell/application.hpp"
#include "murtavine/shell/deep_link.hpp"
#include "murtavine/updater/updater_service.hpp"
#include "murtavine/app/dispatch/app_state.hpp"
#include "murtavine/app/dispatch/dispatcher.hpp"
#include "murtavine/app/session/window_state.hpp"
#include "murtavine/app/transcription/audio.hpp"
#include "murtavine/app/transcription/state.hpp"

namespace murtavine::app::startup {
namespace {

[[noreturn]] void fail(const std::string& line) {
  std::cerr << line << std::endl;
  std::exit(kStartupFailureStatus);
}

}  // namespace

void handle_deep_link(const shell::AppHandle& app, std::string_view payload) {
  const auto urls = shell::parse_deep_link_payload(payload);
  if (!urls) return;
  for (const auto& url : *urls) {
    if (url == kGoogleConnectedLink) {
      focus_main_window(app);
      return;
    }
  }
}

void setup_app(const shell::AppHandle& app) {
  (void)session::restore_main_window_state(app);
  (void)session::install_window_state_saver(app);  // skips itself when "main" is missing
  app.listen_deep_links([app](const std::string& payload) { handle_deep_link(app, payload); });
}

void run(std::vector<std::string> args) {
  // 1. Service settings and client.
  auto client = load_client_config();
  if (!client) fail("failed to initialize Murtavine service: " + to_diagnostic(client.error()));

  // 2-3. The builder and its platform services, in this order.
  shell::ApplicationBuilder builder;
  builder.service(shell::PlatformService::DeepLink)
      .service(shell::PlatformService::Dialog)
      .service(shell::PlatformService::Opener)
      .service(shell::PlatformService::Process)
      .service(shell::PlatformService::Updater);
  // 4. The set-up step.
  builder.setup(setup_app);

  // 5. Managed state, then the dispatcher.
  builder.manage(std::make_shared<dispatch::AppState>(std::move(client).value()));
  builder.manage(transcription::make_transcription_state(transcription::make_pulse_host()));
  builder.invoke_handler(shell::AppInvokeHandler(dispatch::invoke_handler));

  // 6. The packaged context, built on its own 8 MiB thread.
  auto built = packaging::build_context_on_thread(embedded_assets());
  if (built.failure == packaging::ContextFailure::Thread) fail("unable to create thread with 8MiB stack");
  if (built.failure == packaging::ContextFailure::Build)
    fail("the generated application context failed during its creation: " + built.error);

  // The updater checks the packaged endpoint against the packaged key.
  if (auto updater = updater::make_updater(built.context.config)) builder.updater(std::move(updater).value());

  // 7. The application.
  auto application = builder.build(std::move(built.context), std::move(args));
  if (!application) fail("error while running the Murtavine application: " + application.error());

  // 8. The event loop; the process ends with it.
  const int status = application.value()->run();
  application.value().reset();
  std::exit(status);
}

}  // namespace murtavine::app::startup

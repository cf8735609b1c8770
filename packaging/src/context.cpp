#include "murtavine/packaging/context.hpp"

#include <pthread.h>

#include <cstdio>
#include <span>

namespace murtavine::packaging {
namespace {

// The shell's default set: read-only queries and events. Opener calls are further limited by
// kOpenerScope.
constexpr const char* kDefaultServices[] = {
    "shell:app.version",          "shell:app.name",           "shell:app.identifier",
    "shell:event.emit",           "shell:window.innerSize",   "shell:window.outerSize",
    "shell:window.outerPosition", "shell:window.scaleFactor", "shell:window.availableMonitors",
    "shell:window.isMaximized",   "shell:window.isMinimized", "shell:window.isVisible",
    "shell:window.isFocused",     "shell:window.title",       "shell:window.toggleMaximize",
};
constexpr const char* kWindowServices[] = {
    "shell:window.center",        "shell:window.setMinSize", "shell:window.setSize",
    "shell:window.startDragging", "shell:window.unmaximize",
};
constexpr const char* kOpenerServices[] = {"shell:opener.openUrl", "shell:opener.revealItemInDir"};
constexpr const char* kOpenerScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};
constexpr const char* kUpdaterServices[] = {"shell:updater.check", "shell:updater.download", "shell:updater.install",
                                            "shell:updater.downloadAndInstall"};
constexpr const char* kProcessServices[] = {"shell:process.restart"};  // not exit

}  // namespace

shell::PermissionSet main_window_permissions() {
  shell::PermissionGrant grant;
  grant.windows = {std::string(kMainWindowLabel)};
  grant.local_content_only = true;
  using Group = std::span<const char* const>;
  for (Group group : {Group(kDefaultServices), Group(kWindowServices), Group(kOpenerServices), Group(kUpdaterServices),
                      Group(kProcessServices)})
    for (const char* s : group) grant.services.insert(s);
  for (const char* p : kOpenerScope) grant.url_patterns.emplace_back(p);
  return shell::PermissionSet{{std::move(grant)}};
}

shell::Result<shell::Context> build_generated_context(const shell::AssetTable& assets) {
  ASSIGN_OR_RETURN(auto version, shell::SemVer::parse(version_text()));

  shell::Context ctx;
  ctx.config.product_name = std::string(kProductName);
  ctx.config.version = version;
  ctx.config.identifier = std::string(kIdentifier);
  shell::WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.url = "index.html";
  main.title = std::string(kProductName);
  main.width = 1100;
  main.height = 760;
  main.min_width = 900;
  main.min_height = 640;
  main.drag_drop_enabled = false;  // drops reach the page as browser file objects
  ctx.config.windows = {main};
  ctx.config.deep_link_schemes = {std::string(kDeepLinkScheme)};
  ctx.config.updater.endpoints = {std::string(updater_endpoint())};
  ctx.config.updater.pubkey = std::string(updater_pubkey());
  ctx.config.content_security_policy.reset();

  ctx.package.product_name = std::string(kProductName);
  ctx.package.version = version;
  ctx.package.package_name = std::string(kPackageName);
  ctx.package.authors = "Murtavine";
  ctx.package.description = "Murtavine desktop";

  ctx.permissions = main_window_permissions();
  ctx.icon = default_window_icon();
  ctx.assets = &assets;
  return ctx;
}

shell::Result<shell::Context> run_context_builder(const shell::AssetTable& assets) {
  return build_generated_context(assets);
}

ContextOutcome build_context_on_thread(const shell::AssetTable& assets) {
  struct Job {
    const shell::AssetTable* assets;
    ContextOutcome outcome;
  } job{&assets, {}};

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return {ContextFailure::Thread, "unable to create thread with 8MiB stack", {}};
  pthread_t thread{};
  const bool started = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                       pthread_create(
                           &thread, &attr,
                           +[](void* p) -> void* {
                             auto* j = static_cast<Job*>(p);
                             auto built = run_context_builder(*j->assets);
                             if (built)
                               j->outcome.context = std::move(built).value();
                             else
                               j->outcome = {ContextFailure::Build, built.error(), {}};
                             return nullptr;
                           },
                           &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return {ContextFailure::Thread, "unable to create thread with 8MiB stack", {}};
  pthread_join(thread, nullptr);
  return std::move(job.outcome);
}

}  // namespace murtavine::packaging

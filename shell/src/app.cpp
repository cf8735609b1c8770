/*
 * Holds the event and URL rules shared by application backends, and an in-memory backend that
 * records effects instead of performing them. HeadlessApp keeps windows, emitted events, opened
 * targets and preset answers behind one mutex, and its accessors return copies, so results can be
 * read while other threads still add to them. Dialog callbacks do not run inside the call that
 * asks for them but are posted to the runtime's main thread. AppHandle::emit checks the event name
 * before it hands anything to whichever backend it holds.
 */
#include "murtavine/shell/app.hpp"

#include <algorithm>
#include <cctype>

#include "murtavine/shell/ipc.hpp"
#include "murtavine/shell/permissions.hpp"

namespace murtavine::shell {

// An empty name is refused, since all_of alone would accept it. "sync:done" passes, while "sync
// done" fails on the space. The cast keeps bytes above 0x7F from reaching isalnum as negative
// values, which would be undefined behaviour.
bool is_valid_event_name(std::string_view event) {
  return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

bool AppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  if (!is_valid_event_name(event)) return false;
  s_->emit_to_pages(event, payload);
  return true;
}

// The opener's own rule, shared by the page's service and native callers.
bool opener_url_allowed(std::string_view url) {
  // Built once, on the first call, and then reused for later checks.
  static const PermissionSet kOpenerOnly{
      {PermissionGrant{{"*"}, false, {"shell:opener.openUrl"}, {"mailto:*", "tel:*", "http://*", "https://*"}}}};
  // The call record takes a pointer to this string, so the copy must stay alive until the check
  // returns.
  const std::string u(url);
  return is_call_allowed(kOpenerOnly, ServiceCall{"*", "", "shell:opener.openUrl", &u});
}

HeadlessApp::HeadlessApp(std::shared_ptr<Runtime> runtime, Paths paths)
    : runtime_(std::move(runtime)), paths_(std::move(paths)) {}

std::optional<Window> HeadlessApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w.label() == label) return w;
  return std::nullopt;
}

std::vector<Window> HeadlessApp::windows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

Result<Window> HeadlessApp::create_window(const WindowConfig&) {
  return Failure{"no windows in a headless application"};
}

void HeadlessApp::emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  emitted_.push_back({std::string(event), payload});
}

Result<void> HeadlessApp::open_url(std::string_view url, std::optional<std::string_view>) {
  if (!opener_url_allowed(url)) return Failure{not_allowed_message("shell:opener.openUrl")};
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
  return {};
}

Result<void> HeadlessApp::open_url_and_wait(std::string_view url, std::chrono::milliseconds) {
  // The time limit is ignored, because nothing is started that could be waited for.
  return open_url(url, std::nullopt);
}

Result<void> HeadlessApp::reveal_item(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  // Revealed paths go into the same list as opened URLs, so opened_urls() returns both in call
  // order.
  opened_.push_back(path.string());
  return {};
}

void HeadlessApp::save_file_dialog(SaveDialogOptions, std::function<void(std::optional<std::filesystem::path>)> done) {
  std::optional<std::filesystem::path> answer;
  {
    std::lock_guard lock(mutex_);
    // The answer is fixed when the dialog is requested; changing it later does not affect a
    // callback already posted.
    answer = save_answer_;
  }
  runtime_->post_main([done = std::move(done), answer] { done(answer); });
}

void HeadlessApp::message_dialog(std::string, std::string, MessageKind, std::function<void()> done) {
  runtime_->post_main(std::move(done));
}

void HeadlessApp::confirm_dialog(std::string, std::string, std::function<void(bool)> done) {
  // A confirmation is answered with "no" each time, so code behind a "yes" does not run under this
  // backend.
  runtime_->post_main([done = std::move(done)] { done(false); });
}

Result<void> HeadlessApp::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
  return {};
}

void HeadlessApp::exit(int status) {
  std::lock_guard lock(mutex_);
  exit_status_ = status;
}

void HeadlessApp::listen_deep_links(DeepLinkListener listener) {
  std::lock_guard lock(mutex_);
  deep_link_listeners_.push_back(std::move(listener));
}

void HeadlessApp::add_window(Window window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window));
}

void HeadlessApp::deliver_deep_link(const std::string& payload) {
  std::vector<DeepLinkListener> listeners;
  {
    std::lock_guard lock(mutex_);
    // Listeners run on a copy with the mutex released, so one may call back into methods that lock
    // it. A listener added during delivery first hears the next link.
    listeners = deep_link_listeners_;
  }
  for (auto& l : listeners) l(payload);
}

void HeadlessApp::set_save_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  save_answer_ = std::move(answer);
}

std::vector<HeadlessApp::Emitted> HeadlessApp::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}
std::vector<std::string> HeadlessApp::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
std::optional<int> HeadlessApp::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}
int HeadlessApp::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

// Brings the window back from any state: it is unminimised and shown before it is given focus.
// Failures are ignored, and without a "main" window nothing happens.
void focus_main_window(const AppHandle& app) {
  auto window = app.window("main");
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace murtavine::shell

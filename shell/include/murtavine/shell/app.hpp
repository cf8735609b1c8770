#pragma once
// The running application as command handlers see it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "murtavine/shell/context.hpp"
#include "murtavine/shell/paths.hpp"
#include "murtavine/shell/result.hpp"
#include "murtavine/shell/runtime.hpp"
#include "murtavine/shell/window.hpp"

namespace murtavine::shell {

class Updater;

// Managed state: one value per type, registered before the event loop runs.
class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};
struct SaveDialogOptions {
  std::string title;
  std::string default_name;
  std::optional<std::filesystem::path> default_folder;
  std::vector<FileFilter> filters;
};
enum class MessageKind { Info, Warning, Error };

// A page's deep-link event: the URLs as a JSON list text.
using DeepLinkListener = std::function<void(const std::string& payload)>;

// What the application offers; the GTK backend implements it, tests use HeadlessApp.
class AppServices {
 public:
  virtual ~AppServices() = default;
  virtual Runtime& runtime() = 0;
  virtual const Paths& paths() const = 0;
  virtual const Context* context() const = 0;  // null in tests without a packaged context
  virtual std::optional<Window> window(std::string_view label) = 0;
  virtual std::vector<Window> windows() = 0;
  virtual Result<Window> create_window(const WindowConfig& config) = 0;  // main thread
  virtual void emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // Opens a URL with the system's default handler, or with `program` (a name looked up on PATH,
  // or a path) when given; only mailto:, tel:, http://, https://. Returns once the opener has
  // started; a program that cannot be found is refused.
  virtual Result<void> open_url(std::string_view url, std::optional<std::string_view> program) = 0;
  // Opens a URL with the system's default handler and waits until the handler has taken it: fails
  // when the handler cannot start or exits with a status other than 0; one still running after
  // `hand_over` has taken it. Blocks the calling thread; callable from any thread.
  virtual Result<void> open_url_and_wait(std::string_view url, std::chrono::milliseconds hand_over) = 0;
  virtual Result<void> reveal_item(const std::filesystem::path& path) = 0;
  // Native dialogs; `done` runs on the main thread. A cancelled save dialog gives nullopt; a
  // chosen location that is not a local file gives an empty path.
  virtual void save_file_dialog(SaveDialogOptions options,
                                std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void message_dialog(std::string title, std::string text, MessageKind kind, std::function<void()> done) = 0;
  virtual void confirm_dialog(std::string title, std::string text, std::function<void(bool)> done) = 0;
  virtual Result<void> restart() = 0;  // starts the program again, then ends this process
  virtual void exit(int status) = 0;   // ends the event loop; the process exits with status
  virtual Updater* updater() = 0;      // null when no updater is configured
  // Deep-link service: listeners receive every later open-URL event.
  virtual void listen_deep_links(DeepLinkListener listener) = 0;

  StateRegistry& states() { return states_; }

 private:
  StateRegistry states_;
};

// Cheap, copyable handle (shared_ptr inside); may be moved to other threads. Window operations
// and dialogs must be used on the main thread (runtime().post_main).
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppServices> services) : s_(std::move(services)) {}

  template <class T>
  std::shared_ptr<T> state() const {
    return s_->states().template get<T>();
  }
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return s_->states().manage(std::move(value));
  }

  // To every window's page; false on a malformed event name (letters, digits, "-", "/", ":", "_").
  bool emit(std::string_view event, const nlohmann::ordered_json& payload) const;
  std::optional<Window> window(std::string_view label) const { return s_->window(label); }
  std::vector<Window> windows() const { return s_->windows(); }
  Result<Window> create_window(const WindowConfig& config) const { return s_->create_window(config); }
  Runtime& runtime() const { return s_->runtime(); }
  const Paths& paths() const { return s_->paths(); }
  const Context* context() const { return s_->context(); }
  Result<void> open_url(std::string_view url, std::optional<std::string_view> program = std::nullopt) const {
    return s_->open_url(url, program);
  }
  Result<void> open_url_and_wait(std::string_view url, std::chrono::milliseconds hand_over) const {
    return s_->open_url_and_wait(url, hand_over);
  }
  Result<void> reveal_item(const std::filesystem::path& p) const { return s_->reveal_item(p); }
  void save_file_dialog(SaveDialogOptions o, std::function<void(std::optional<std::filesystem::path>)> done) const {
    s_->save_file_dialog(std::move(o), std::move(done));
  }
  Result<void> restart() const { return s_->restart(); }
  void exit(int status) const { s_->exit(status); }
  Updater* updater() const { return s_->updater(); }
  void listen_deep_links(DeepLinkListener l) const { s_->listen_deep_links(std::move(l)); }

  AppServices& services() const { return *s_; }

 private:
  std::shared_ptr<AppServices> s_;
};

// Valid event names: non-empty, letters, digits, "-", "/", ":", "_".
bool is_valid_event_name(std::string_view event);

// Unminimizes, shows and focuses the window "main", asking each step even when one before failed;
// without that window nothing happens. Main thread only.
void focus_main_window(const AppHandle& app);

// An application without windows or GTK, for tests: a runtime of the caller's choice, fake
// windows added by the test, emitted events and opened URLs recorded.
class HeadlessApp : public AppServices {
 public:
  HeadlessApp(std::shared_ptr<Runtime> runtime, Paths paths);
  Runtime& runtime() override { return *runtime_; }
  const Paths& paths() const override { return paths_; }
  const Context* context() const override { return nullptr; }
  std::optional<Window> window(std::string_view label) override;
  std::vector<Window> windows() override;
  Result<Window> create_window(const WindowConfig& config) override;
  void emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) override;
  Result<void> open_url(std::string_view url, std::optional<std::string_view> program) override;
  Result<void> open_url_and_wait(std::string_view url, std::chrono::milliseconds hand_over) override;
  Result<void> reveal_item(const std::filesystem::path& path) override;
  void save_file_dialog(SaveDialogOptions options,
                        std::function<void(std::optional<std::filesystem::path>)> done) override;
  void message_dialog(std::string title, std::string text, MessageKind kind, std::function<void()> done) override;
  void confirm_dialog(std::string title, std::string text, std::function<void(bool)> done) override;
  Result<void> restart() override;
  void exit(int status) override;
  Updater* updater() override { return nullptr; }
  void listen_deep_links(DeepLinkListener listener) override;

  // Test controls.
  void add_window(Window window);
  void deliver_deep_link(const std::string& payload);  // calls the listeners
  void set_save_dialog_answer(std::optional<std::filesystem::path> answer);
  struct Emitted {
    std::string event;
    nlohmann::ordered_json payload;
  };
  std::vector<Emitted> emitted() const;
  std::vector<std::string> opened_urls() const;
  std::optional<int> exit_status() const;
  int restarts() const;

 private:
  std::shared_ptr<Runtime> runtime_;
  Paths paths_;
  mutable std::mutex mutex_;
  std::vector<Window> windows_;
  std::vector<DeepLinkListener> deep_link_listeners_;
  std::optional<std::filesystem::path> save_answer_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> opened_;
  std::optional<int> exit_status_;
  int restarts_ = 0;
};

}  // namespace murtavine::shell

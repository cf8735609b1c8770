#pragma once
// Assembling and running the application (GTK 3 + WebKitGTK backend).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "murtavine/shell/app.hpp"
#include "murtavine/shell/context.hpp"
#include "murtavine/shell/ipc.hpp"
#include "murtavine/shell/result.hpp"
#include "murtavine/shell/updater.hpp"

namespace murtavine::shell {

enum class PlatformService { DeepLink, Dialog, Opener, Process, Updater };

using SetupFn = std::function<void(const AppHandle&)>;
// The dispatcher's form: it is given the application with each call.
using AppInvokeHandler = std::function<void(const AppHandle&, Invocation&&)>;

class Application;

class ApplicationBuilder {
 public:
  ApplicationBuilder();  // the shell's default settings
  ApplicationBuilder& service(PlatformService service);
  ApplicationBuilder& updater(std::unique_ptr<Updater> updater);  // used by the updater service
  ApplicationBuilder& setup(SetupFn fn);
  template <class T>
  ApplicationBuilder& manage(std::shared_ptr<T> value) {
    states_.push_back([v = std::move(value)](StateRegistry& r) { r.manage(v); });
    return *this;
  }
  ApplicationBuilder& invoke_handler(InvokeHandler handler);
  ApplicationBuilder& invoke_handler(AppInvokeHandler handler);
  // args: the process's command line without the program name. Initialises GTK and the
  // services (the deep-link service reads args here); fails with the shell's error text.
  Result<std::unique_ptr<Application>> build(Context context, std::vector<std::string> args);

 private:
  friend class Application;
  std::vector<PlatformService> services_;
  std::unique_ptr<Updater> updater_;
  SetupFn setup_;
  std::vector<std::function<void(StateRegistry&)>> states_;
  AppInvokeHandler invoke_;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop on the calling (main) thread: creates the windows marked for start,
  // calls the set-up step, serves until the last window closes. Returns the exit status.
  virtual int run() = 0;
  virtual AppHandle handle() const = 0;
};

// The command-line flag WebKitWebDriver starts the program with; automation is allowed only then.
inline constexpr std::string_view kAutomationFlag = "--automation";

}  // namespace murtavine::shell

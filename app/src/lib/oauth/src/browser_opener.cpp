/*
 * Hands a sign-in URL to a browser by trying one way of opening it after another until one reports
 * success. The URL is parsed first and refused unless it is http or https, and the attempts all
 * work on its serialised form. Each failure text is kept in order, so that the final error tells
 * the user what was tried and which URL to open by hand.
 */
#include "murtavine/app/oauth/browser_opener.hpp"

#include <string>
#include <utility>
#include <vector>

#include "murtavine/app/oauth/sign_in.hpp"
#include "murtavine/client/url.hpp"
#include "murtavine/shell/launcher.hpp"

namespace murtavine::app::oauth {

// A single-quoted PowerShell string expands nothing, and a quote inside it is written twice: it's
// becomes 'it''s'.
std::string powershell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

Result<void> open_in_browser(std::string_view label, const std::string& url, const SystemOpener& system_opener) {
  const auto parsed = url::parse(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) {
    return backend_error("Refused to open " + std::string(label) +
                         " sign-in URL: only http and https addresses are opened");
  }
  // The serialised form: no white space or control characters reach a launcher.
  const std::string target = parsed->href();

  std::vector<std::string> attempts;
  // This is a copy, so the opener runs without the settings lock held.
  const SignInSettings settings = sign_in_settings();
  const auto opened = settings.system_opener ? settings.system_opener(target)
                      : system_opener        ? system_opener(target)
                                             : shell::open_with_default_handler(target);
  if (opened) return {};
  attempts.push_back("system opener failed: " + opened.error());

  // Then the launchers of the desktops and of a Windows host under WSL, in this order.
  const std::vector<std::vector<std::string>> launchers = {
      {"wslview", target},
      {"xdg-open", target},
      {"gio", "open", target},
      {"explorer.exe", target},
      {"powershell.exe", "-NoProfile", "-Command", "Start-Process " + powershell_quote(target)},
  };
  // The first launcher that reports success ends the chain, so a later one can't open a second
  // window.
  for (const auto& argv : launchers) {
    auto launched = shell::run_until_handed_over(argv, kLauncherSettleTime);
    if (launched) return {};
    attempts.push_back(std::move(launched).error());
  }

  std::string joined;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += attempts[i];
  }
  return backend_error("Failed to open browser for " + std::string(label) + " sign-in. Open this URL manually: " + url +
                       ". Launch attempts: " + joined);
}

}  // namespace murtavine::app::oauth

/*
 * Returns the application's registered PrintHost, or makes and registers a GtkPrintHost when there
 * is none, so a host registered earlier wins.
 */
#include "murtavine/app/printing/print_host.hpp"

#include "murtavine/shell/gtk_print_host.hpp"

namespace murtavine::app::printing {

std::shared_ptr<PrintHost> print_host(const shell::AppHandle& app) {
  if (auto host = app.state<PrintHost>()) return host;
  std::shared_ptr<PrintHost> host = std::make_shared<shell::GtkPrintHost>();
  app.manage<PrintHost>(host);
  return host;
}

}  // namespace murtavine::app::printing

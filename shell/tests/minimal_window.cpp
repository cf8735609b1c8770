// The comparison for the cold-start benchmark: the smallest WebKitGTK window that loads a URL.
// minimal_window <url>: prints the wall-clock time (epoch ms) when the page's load finished, then
// exits. minimal_window --automation <url>: stays open for a WebDriver session, as the program
// does when a driver starts it, so both are measured the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {
WebKitWebView* g_view = nullptr;
}

int main(int argc, char** argv) {
  const bool automation = argc == 3 && std::strcmp(argv[1], "--automation") == 0;
  if (argc != 2 && !automation) {
    std::fprintf(stderr, "usage: minimal_window [--automation] <url>\n");
    return 2;
  }
  const char* url = argv[argc - 1];
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(
        context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return g_view; }), nullptr);
        }),
        nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (!automation) {
    g_signal_connect(g_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_FINISHED) return;
                       std::printf("%lld\n", static_cast<long long>(g_get_real_time() / 1000));
                       std::fflush(stdout);
                       gtk_main_quit();
                     }),
                     nullptr);
  }
  webkit_web_view_load_uri(g_view, url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

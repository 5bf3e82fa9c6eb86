/* The floor of the start-up benchmark: one GTK 3 window holding one WebKitGTK webview
 * that loads the given address, nothing else.  Usage: bare_window URL
 * With OLTO_STARTUP_TRACE set it writes the same stage marks as the program. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static void mark(const char *stage) {
  if (getenv("OLTO_STARTUP_TRACE"))
    g_printerr("[Olto] startup %s %.3f\n", stage, (double)g_get_real_time() / 1000.0);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent load, gpointer data) {
  (void)view;
  (void)data;
  if (load == WEBKIT_LOAD_COMMITTED) mark("load-committed");
  if (load == WEBKIT_LOAD_FINISHED) mark("load-finished");
}

int main(int argc, char **argv) {
  mark("main");
  gtk_init(&argc, &argv);
  mark("gtk-ready");
  if (argc < 2) {
    g_printerr("usage: %s URL\n", argv[0]);
    return 2;
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  mark("load-requested");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  mark("main-window-shown");
  gtk_main();
  return 0;
}

// The floor a WebKitGTK window costs: one GTK window, one view, a blank page whose first script
// reports back. Built by run.sh for the window benchmark only.
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_message(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer data) {
  (void)ucm;
  (void)result;
  (void)data;
  printf("first page script\n");
  fflush(stdout);
}

// Closing hides the window, as a tray program's does; SIGTERM ends it.
static gboolean on_delete(GtkWidget* w, GdkEvent* e, gpointer d) {
  (void)e;
  (void)d;
  gtk_widget_hide(w);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "t");
  g_signal_connect(ucm, "script-message-received::t", G_CALLBACK(on_message), NULL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK Window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body><script>"
                            "window.webkit.messageHandlers.t.postMessage(Date.now())"
                            "</script></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

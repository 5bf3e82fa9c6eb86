/*
 * Reads and sets the CLIPBOARD selection's text through GTK; a read waits inside GTK until the
 * selection's owner answers.
 */
#include "support/desktop_clipboard.h"

#include <gtk/gtk.h>

namespace olto::test {

std::string clipboard_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void set_clipboard_text(const std::string& text) {
  // The length is passed explicitly, so the whole std::string is set.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
}

}  // namespace olto::test

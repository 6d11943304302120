// The fatal-error message as a GTK dialog. Built as the GUI module so that the program
// itself links no GTK: only a start that must show a message maps it.
#include <gtk/gtk.h>

#include "cmd/grevanor3d/gui/gui.hpp"

// 1 when the dialog was shown and closed, 0 when no display could be opened (the caller
// then writes the message to standard error).
extern "C" GV_GUI_EXPORT int gv_ukaz_hlasku(const char* titulok, const char* text) {
  if (!gtk_init_check(nullptr, nullptr)) return 0;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(dialog), titulok);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return 1;
}

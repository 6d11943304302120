// The fatal-error message: a GTK dialog when a display can be opened, else standard error.
#include <cstdio>
#include <string>

#include "cmd/grevanor3d/start.hpp"

#if GREVANOR3D_GTK
#include <gtk/gtk.h>
#endif

namespace grevanor3d {

void hlaskaChyby(const std::string& text) {
#if GREVANOR3D_GTK
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Grevanor3D");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return;
  }
#endif
  std::fputs((text + "\n").c_str(), stderr);
}

}  // namespace grevanor3d

// The window wrapper on WebKitGTK: the viewer window with its web view, the windows its
// pages open (sharing the viewer's web context, so one profile, its cookies and storage),
// the host functions the page calls, and keeping the windows together in the z-order.
// Everything runs on the thread that created the window, in its GTK main loop; only
// na_vlakne and odpovedz may be called from elsewhere. The decisions (which window may
// open, where it goes) are the program's, asked through the callbacks of gv_okno_moznosti.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmd/grevanor3d/gui/gui.hpp"

namespace {

constexpr const char* kTitulokNovehoOkna = "Grevanor3D";

struct Vazba {
  gv_okno* okno;
  gv_volanie f;
  void* ctx;
};

struct Odpoved {
  WebKitScriptMessageReply* reply;
  JSCContext* kontext;
};

}  // namespace

struct gv_okno {
  gv_okno_moznosti m{};
  std::string titulok, profil, ikona;
  WebKitWebContext* kontext = nullptr;
  WebKitUserContentManager* obsah = nullptr;
  GtkWidget* okno = nullptr;
  WebKitWebView* web = nullptr;
  // The windows the pages opened, in order of creation; a window leaves when destroyed.
  std::vector<GtkWidget*> nove;
  std::vector<std::unique_ptr<Vazba>> vazby;
  std::map<std::string, Odpoved> odpovede;  // window thread only
  uint64_t dalsieVolanie = 0;
  // Work handed over from other threads may arrive after znic: it holds a reference, and
  // the object goes when the last one does; `znicene` turns every operation into nothing.
  std::atomic<int> odkazy{1};
  bool znicene = false;
};

namespace {

void pusti(gv_okno* o) {
  if (o->odkazy.fetch_sub(1) == 1) delete o;
}

// --- Keeping the windows together. ---

bool zive(GtkWidget* w) {
  if (!gtk_widget_get_visible(w)) return false;
  GdkWindow* g = gtk_widget_get_window(w);
  return g && !(gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
}

void priAktivnom(GObject* objekt, GParamSpec*, gpointer data) {
  auto* o = static_cast<gv_okno*>(data);
  auto* aktivne = GTK_WIDGET(objekt);
  if (o->znicene || !gtk_window_is_active(GTK_WINDOW(aktivne))) return;
  std::vector<GtkWidget*> okna;
  if (o->okno) okna.push_back(o->okno);
  okna.insert(okna.end(), o->nove.begin(), o->nove.end());
  GdkWindow* pred = gtk_widget_get_window(aktivne);
  if (!pred) return;
  for (GtkWidget* w : grevanor3d::gui::zaAktivnym(aktivne, okna, zive)) {
    if (GdkWindow* g = gtk_widget_get_window(w)) gdk_window_restack(g, pred, FALSE);
  }
}

// --- Web views. ---

gboolean bezKontextovehoMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  return static_cast<gv_okno*>(data)->m.ladenie ? FALSE : TRUE;
}

GtkWidget* priNovomOkne(WebKitWebView* web, WebKitNavigationAction* akcia, gpointer data);

void nastavWebView(gv_okno* o, WebKitWebView* web) {
  g_signal_connect(web, "context-menu", G_CALLBACK(bezKontextovehoMenu), o);
  g_signal_connect(web, "create", G_CALLBACK(priNovomOkne), o);
}

void priTituleNovehoOkna(GObject* objekt, GParamSpec*, gpointer data) {
  const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(objekt));
  if (t && *t) gtk_window_set_title(GTK_WINDOW(data), t);
}

void priZatvoreniStranky(WebKitWebView*, gpointer data) { gtk_widget_destroy(GTK_WIDGET(data)); }

void priZniceniNovehoOkna(GtkWidget* w, gpointer data) {
  auto* o = static_cast<gv_okno*>(data);
  std::erase(o->nove, w);
}

constexpr const char* kVelkostOtvarajuceho = "gv-velkost-otvarajuceho";

gv_vlastnosti_okna vlastnosti(WebKitWebView* web) {
  gv_vlastnosti_okna g{};
  GdkRectangle r{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(web), &r);
  // WebKit says nothing of which features the page gave: one it left out keeps WebKit's
  // default, which is 0 for the position and the asking view's size for the size.
  const auto* otvarajuci = static_cast<const GdkRectangle*>(g_object_get_data(G_OBJECT(web), kVelkostOtvarajuceho));
  g.ma_polohu = r.x != 0 || r.y != 0;
  g.ma_velkost = (r.width != 0 || r.height != 0) &&
                 !(otvarajuci && r.width == otvarajuci->width && r.height == otvarajuci->height);
  g.x = r.x;
  g.y = r.y;
  g.sirka = r.width;
  g.vyska = r.height;
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* mon = g.ma_polohu ? gdk_display_get_monitor_at_point(d, r.x, r.y) : gdk_display_get_primary_monitor(d);
  if (!mon && gdk_display_get_n_monitors(d) > 0) mon = gdk_display_get_monitor(d, 0);
  if (mon) {
    GdkRectangle p{};
    gdk_monitor_get_workarea(mon, &p);
    g.plocha_x = p.x;
    g.plocha_y = p.y;
    g.plocha_sirka = p.width;
    g.plocha_vyska = p.height;
  }
  return g;
}

void priPripravenomOkne(WebKitWebView* web, gpointer data) {
  auto* o = static_cast<gv_okno*>(data);
  gv_vlastnosti_okna g = vlastnosti(web);
  if (o->m.umiestni) o->m.umiestni(o->m.ctx, &g);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), kTitulokNovehoOkna);
  if (!o->ikona.empty()) gtk_window_set_icon_name(GTK_WINDOW(w), o->ikona.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w), g.sirka, g.vyska);
  if (g.ma_polohu) gtk_window_move(GTK_WINDOW(w), g.x, g.y);
  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(web));
  g_object_unref(web);  // the window holds it now
  // Whenever the window is active, keys and focus go to its page.
  gtk_window_set_focus(GTK_WINDOW(w), GTK_WIDGET(web));
  o->nove.push_back(w);
  g_signal_connect(w, "destroy", G_CALLBACK(priZniceniNovehoOkna), o);
  g_signal_connect(w, "notify::is-active", G_CALLBACK(priAktivnom), o);
  g_signal_connect(web, "notify::title", G_CALLBACK(priTituleNovehoOkna), w);
  g_signal_connect(web, "close", G_CALLBACK(priZatvoreniStranky), w);
  gtk_widget_show_all(w);
}

GtkWidget* priNovomOkne(WebKitWebView* web, WebKitNavigationAction* akcia, gpointer data) {
  auto* o = static_cast<gv_okno*>(data);
  if (o->znicene) return nullptr;
  WebKitURIRequest* ziadost = webkit_navigation_action_get_request(akcia);
  const char* ziadane = ziadost ? webkit_uri_request_get_uri(ziadost) : nullptr;
  const char* stranka = webkit_web_view_get_uri(web);
  if (!o->m.nove_okno || !o->m.nove_okno(o->m.ctx, ziadane ? ziadane : "", stranka ? stranka : "")) return nullptr;
  // Related to the asking view: the same web context, settings, scripts and bindings.
  GtkWidget* nove = webkit_web_view_new_with_related_view(web);
  g_object_ref_sink(nove);
  auto* velkost = g_new0(GdkRectangle, 1);
  gtk_widget_get_allocation(GTK_WIDGET(web), velkost);
  g_object_set_data_full(G_OBJECT(nove), kVelkostOtvarajuceho, velkost, g_free);
  nastavWebView(o, WEBKIT_WEB_VIEW(nove));
  g_signal_connect(nove, "ready-to-show", G_CALLBACK(priPripravenomOkne), o);
  // WebKit takes its own reference of what this returns; ours goes to the window.
  return nove;
}

void priZniceniOkna(GtkWidget*, gpointer data) {
  auto* o = static_cast<gv_okno*>(data);
  o->okno = nullptr;
  o->web = nullptr;
  if (gtk_main_level() > 0) gtk_main_quit();
}

// --- Host functions. ---

gboolean priVolani(WebKitUserContentManager*, JSCValue* sprava, WebKitScriptMessageReply* reply, gpointer data) {
  auto* v = static_cast<Vazba*>(data);
  gv_okno* o = v->okno;
  if (o->znicene) return FALSE;
  char* argumenty = jsc_value_is_string(sprava) ? jsc_value_to_string(sprava) : g_strdup("[]");
  const std::string id = std::to_string(++o->dalsieVolanie);
  o->odpovede[id] = Odpoved{webkit_script_message_reply_ref(reply),
                            JSC_CONTEXT(g_object_ref(jsc_value_get_context(sprava)))};
  v->f(v->ctx, id.c_str(), argumenty);
  g_free(argumenty);
  return TRUE;
}

void uvolni(Odpoved& od) {
  webkit_script_message_reply_unref(od.reply);
  g_object_unref(od.kontext);
}

struct OdlozenaOdpoved {
  gv_okno* okno;
  std::string id, vysledok;
  int stav;
};

gboolean odpovedzNaVlakne(gpointer data) {
  std::unique_ptr<OdlozenaOdpoved> d(static_cast<OdlozenaOdpoved*>(data));
  gv_okno* o = d->okno;
  if (auto it = o->odpovede.find(d->id); !o->znicene && it != o->odpovede.end()) {
    Odpoved od = it->second;
    o->odpovede.erase(it);
    if (d->stav == 0) {
      JSCValue* h = jsc_value_new_from_json(od.kontext, d->vysledok.c_str());
      if (!h) h = jsc_value_new_null(od.kontext);
      webkit_script_message_reply_return_value(od.reply, h);
      g_object_unref(h);
    } else {
      webkit_script_message_reply_return_error_message(od.reply, d->vysledok.c_str());
    }
    uvolni(od);
  }
  pusti(o);
  return G_SOURCE_REMOVE;
}

struct Uloha {
  gv_okno* okno;
  void (*f)(void*);
  void* arg;
};

gboolean ulohaNaVlakne(gpointer data) {
  std::unique_ptr<Uloha> u(static_cast<Uloha*>(data));
  u->f(u->arg);
  pusti(u->okno);
  return G_SOURCE_REMOVE;
}

// --- The table. ---

gv_okno* vytvor(const gv_okno_moznosti* m) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  auto* o = new gv_okno();
  o->m = *m;
  o->titulok = m->titulok ? m->titulok : "";
  o->profil = m->profil ? m->profil : "";
  o->ikona = m->ikona ? m->ikona : "";
  if (!o->profil.empty()) {
    WebKitWebsiteDataManager* dm = webkit_website_data_manager_new(
        "base-data-directory", o->profil.c_str(), "base-cache-directory", o->profil.c_str(), nullptr);
    o->kontext = webkit_web_context_new_with_website_data_manager(dm);
    g_object_unref(dm);
  } else {
    o->kontext = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  }
  o->obsah = webkit_user_content_manager_new();
  o->web = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", o->kontext, "user-content-manager", o->obsah, nullptr));
  WebKitSettings* s = webkit_web_view_get_settings(o->web);
  webkit_settings_set_enable_developer_extras(s, m->ladenie ? TRUE : FALSE);
  // A page may open its own windows from a script, not only from a click: what opens is
  // still the program's decision.
  webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
  nastavWebView(o, o->web);

  o->okno = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(o->okno), o->titulok.c_str());
  if (!o->ikona.empty()) gtk_window_set_default_icon_name(o->ikona.c_str());
  gtk_window_set_default_size(GTK_WINDOW(o->okno), m->sirka, m->vyska);
  gtk_window_set_position(GTK_WINDOW(o->okno), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(o->okno), GTK_WIDGET(o->web));
  // Only within the window: the window itself takes no focus the system does not give it.
  gtk_window_set_focus(GTK_WINDOW(o->okno), GTK_WIDGET(o->web));
  g_signal_connect(o->okno, "destroy", G_CALLBACK(priZniceniOkna), o);
  g_signal_connect(o->okno, "notify::is-active", G_CALLBACK(priAktivnom), o);
  gtk_widget_show_all(o->okno);
  return o;
}

void naviguj(gv_okno* o, const char* url) {
  if (!o->znicene && o->web) webkit_web_view_load_uri(o->web, url);
}

void spusti(gv_okno* o) {
  if (!o->znicene && o->okno) gtk_main();
}

void ukonci(gv_okno* o) {
  if (!o->znicene && gtk_main_level() > 0) gtk_main_quit();
}

void znic(gv_okno* o) {
  if (o->znicene) return;
  // Closing the viewer takes the page's windows with it.
  for (GtkWidget* w : std::vector<GtkWidget*>(o->nove)) gtk_widget_destroy(w);
  o->nove.clear();
  if (o->okno) {
    g_signal_handlers_disconnect_by_data(o->okno, o);
    gtk_widget_destroy(o->okno);
  }
  o->okno = nullptr;
  o->web = nullptr;
  o->znicene = true;
  for (auto& [id, od] : o->odpovede) uvolni(od);
  o->odpovede.clear();
  if (o->obsah) g_object_unref(o->obsah);
  if (o->kontext) g_object_unref(o->kontext);
  o->obsah = nullptr;
  o->kontext = nullptr;
  while (gtk_events_pending()) gtk_main_iteration();
  pusti(o);
}

void nastavTitulok(gv_okno* o, const char* t) {
  if (!o->znicene && o->okno) gtk_window_set_title(GTK_WINDOW(o->okno), t);
}

void naVlakne(gv_okno* o, void (*f)(void*), void* arg) {
  o->odkazy.fetch_add(1);
  g_idle_add(ulohaNaVlakne, new Uloha{o, f, arg});
}

void* handle(gv_okno* o) { return o->okno; }

void pridajSkript(gv_okno* o, const char* skript) {
  if (o->znicene) return;
  WebKitUserScript* s = webkit_user_script_new(skript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(o->obsah, s);
  webkit_user_script_unref(s);
}

void vyhodnot(gv_okno* o, const char* skript) {
  if (!o->znicene && o->web) {
    webkit_web_view_evaluate_javascript(o->web, skript, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

int naviaz(gv_okno* o, const char* meno, gv_volanie f, void* ctx) {
  if (o->znicene || !webkit_user_content_manager_register_script_message_handler_with_reply(o->obsah, meno, nullptr)) {
    return 0;
  }
  o->vazby.push_back(std::make_unique<Vazba>(Vazba{o, f, ctx}));
  const std::string signal = std::string("script-message-with-reply-received::") + meno;
  g_signal_connect(o->obsah, signal.c_str(), G_CALLBACK(priVolani), o->vazby.back().get());
  // The page sees a plain function; its arguments travel as one JSON text.
  char* m = g_strescape(meno, nullptr);
  const std::string skript = std::string("(function(){var n=\"") + m +
                             "\";var h=window.webkit.messageHandlers[n];window[n]=function(){"
                             "return h.postMessage(JSON.stringify(Array.prototype.slice.call(arguments)));};})();";
  g_free(m);
  pridajSkript(o, skript.c_str());
  return 1;
}

void odpovedz(gv_okno* o, const char* id, int stav, const char* vysledok) {
  o->odkazy.fetch_add(1);
  g_idle_add(odpovedzNaVlakne, new OdlozenaOdpoved{o, id, vysledok ? vysledok : "null", stav});
}

void zdroj(gv_okno* o, void (*f)(void*, const char*), void* ctx) {
  const char* url = !o->znicene && o->web ? webkit_web_view_get_uri(o->web) : nullptr;
  f(ctx, url ? url : "");
}

constexpr const char* kTitulokDialogu = "Uložiť PDF";

bool bezPripony(const std::string& cesta) {
  const size_t lomka = cesta.rfind('/');
  const std::string meno = cesta.substr(lomka == std::string::npos ? 0 : lomka + 1);
  return meno.find('.', 1) == std::string::npos;
}

bool potvrdPrepisanie(GtkWindow* nad, const std::string& cesta) {
  char* meno = g_path_get_basename(cesta.c_str());
  GtkWidget* otazka = gtk_message_dialog_new(nad, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "Súbor „%s“ už existuje. Chcete ho nahradiť?", meno);
  g_free(meno);
  gtk_dialog_add_buttons(GTK_DIALOG(otazka), "_Zrušiť", GTK_RESPONSE_CANCEL, "_Nahradiť", GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(otazka), GTK_RESPONSE_CANCEL);
  const bool ano = gtk_dialog_run(GTK_DIALOG(otazka)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(otazka);
  return ano;
}

int dialogUlozenia(gv_okno* o, const char* nazov, const char* priecinok, void (*vybrane)(void*, const char*),
                   void* ctx) {
  if (o->znicene || !o->okno) return -1;
  GtkWidget* d = gtk_file_chooser_dialog_new(kTitulokDialogu, GTK_WINDOW(o->okno), GTK_FILE_CHOOSER_ACTION_SAVE,
                                             "_Zrušiť", GTK_RESPONSE_CANCEL, "_Uložiť", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(d);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "PDF (*.pdf)");
  gtk_file_filter_add_pattern(filter, "*.pdf");
  gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
  if (priecinok && *priecinok) gtk_file_chooser_set_current_folder(chooser, priecinok);
  gtk_file_chooser_set_current_name(chooser, nazov ? nazov : "");
  // Modal: the viewer ignores its close button until the dialog is answered. gtk_dialog_run
  // keeps the thread's loop turning, so answers to other requests still arrive.
  int vysledok = 0;
  while (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    char* vybrana = gtk_file_chooser_get_filename(chooser);
    if (!vybrana) break;
    std::string cesta = vybrana;
    g_free(vybrana);
    // A name typed without an extension gets .pdf; the dialog asked only about the name as
    // typed, so a file under the longer name is asked about here.
    if (bezPripony(cesta)) {
      cesta += ".pdf";
      if (g_file_test(cesta.c_str(), G_FILE_TEST_EXISTS) && !potvrdPrepisanie(GTK_WINDOW(d), cesta)) continue;
    }
    vybrane(ctx, cesta.c_str());
    vysledok = 1;
    break;
  }
  gtk_widget_destroy(d);
  return vysledok;
}

const gv_okno_api kRozhranie = {
    .verzia = grevanor3d::gui::kVerziaOkna,
    .vytvor = vytvor,
    .naviguj = naviguj,
    .spusti = spusti,
    .ukonci = ukonci,
    .znic = znic,
    .nastav_titulok = nastavTitulok,
    .na_vlakne = naVlakne,
    .handle = handle,
    .pridaj_skript = pridajSkript,
    .vyhodnot = vyhodnot,
    .naviaz = naviaz,
    .odpovedz = odpovedz,
    .zdroj = zdroj,
    .dialog_ulozenia = dialogUlozenia,
};

}  // namespace

extern "C" GV_GUI_EXPORT const gv_okno_api* gv_okno_rozhranie(void) { return &kRozhranie; }

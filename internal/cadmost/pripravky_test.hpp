// What the bridge's tests share: a plugins folder with an adapter "a" (enabled, not yet
// started), a second adapter "b" that is not enabled, a service "s" and a plugin whose
// description fails, the host over it and the bridge over the host. The files are named
// *.exe, which Windows needs to run them.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "internal/cadmost/sluzba.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "internal/pluginy/pripravky_test.hpp"
#include "internal/zaklad/platforma.hpp"

namespace cadmost::test {

using namespace pluginy::test;

struct Most {
  Priecinok d;
  std::shared_ptr<ZapisovyLog> log = std::make_shared<ZapisovyLog>();
  std::unique_ptr<pluginy::Host> h;
  std::unique_ptr<Sluzba> most;

  explicit Most(std::function<void(pluginy::Moznosti&)> uprav = {}) {
    d.Pridaj("a.exe", R"j({"ping_cad":true,"ping_subor":"v.dwg","manifest":)j" +
                      ManifestCad("a", R"j(,"nazov":"Adaptér A","cad":"TestCAD","verzie":["2024","2025"])j") + "}");
    d.Pridaj("b.exe", R"j({"manifest":)j" + ManifestCad("b") + "}");
    d.Pridaj("s.exe", R"j({"manifest":)j" + ManifestSluzba("s") + "}");
    d.Pridaj("zly.exe", R"j({"manifest":{"id":"zly"}})j");
    pluginy::Moznosti m = Rychle(log);
    m.KonfigCesta = zaklad::TextCesty(d.Koren() / "pluginy.json");
    if (uprav) uprav(m);
    h = pluginy::Host::Otvor(d.Pluginy(), m);
    // A fixture that cannot be built fails the test by an exception (GoogleTest reports it
    // and goes on), never by a null pointer further on.
    if (!h) throw std::runtime_error("no plugin host over " + d.Pluginy().string());
    EXPECT_FALSE(h->Zapni("a"));
    most = Sluzba::Nova(h.get());
  }
  ~Most() {
    most.reset();
    if (h) h->Zavri();
  }

  // The host's plugin with this id; throws when the host has none (its file was not taken).
  pluginy::Plugin& Najdi(std::string_view id) {
    pluginy::Plugin* p = h->Najdi(id);
    if (!p) throw std::runtime_error("no plugin \"" + std::string(id) + "\"; the host's log:\n" + log->Vsetko());
    return *p;
  }

  httptest::Zaznam Posli(httptest::TestRequest q, std::string_view zvysok) {
    httptest::Zaznam w;
    most->ServeHTTP(w, q.r, zvysok, {});
    return w;
  }
};

}  // namespace cadmost::test

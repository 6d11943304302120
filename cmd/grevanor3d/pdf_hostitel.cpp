/*
 * Builds the two pieces of JavaScript that pass between host and page: the script put into
 * documents and the call that delivers an answer. Inside the page each request gets a new id, and
 * its promise waits in a map under that id until the answer call names it. The id is deleted when
 * it is settled, so a second answer or an unknown id does nothing. Both sides must agree on the
 * callback's name, its argument order and the JSON keys.
 */
#include "cmd/grevanor3d/pdf_hostitel.hpp"

#include <string_view>
#include <utility>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"

namespace grevanor3d {

namespace {

// __POVOD__, __VAZBA__ and __GLOBAL__ are replaced before the script is installed.
constexpr std::string_view kSkript = R"js((() => {
  const povod = __POVOD__;
  if (!povod || String(location.origin).toLowerCase() !== povod) return;
  if (Object.prototype.hasOwnProperty.call(window, "__GLOBAL__")) return;
  const cakajuce = new Map();
  let posledne = 0;
  Object.defineProperty(window, "__grevanor3dOdpoved", {
    enumerable: false,
    writable: false,
    configurable: false,
    value: (id, ok, data) => {
      const c = cakajuce.get(id);
      if (!c) return;
      cakajuce.delete(id);
      if (ok) {
        c.resolve(data);
        return;
      }
      const e = new Error(data && data.sprava !== undefined ? data.sprava : String(data));
      e.kod = data ? data.kod : undefined;
      c.reject(e);
    },
  });
  const posli = (poziadavka) =>
    new Promise((resolve, reject) => {
      const id = ++posledne;
      cakajuce.set(id, {resolve, reject});
      Promise.resolve()
        .then(() => window["__VAZBA__"](id, poziadavka))
        .catch((chyba) => {
          cakajuce.delete(id);
          const e = chyba instanceof Error ? chyba : new Error(String(chyba));
          e.kod = "vazba";
          reject(e);
        });
    });
  const base64 = async (obsah) => {
    const blob = obsah instanceof Blob ? obsah : new Blob([obsah]);
    const bajty = new Uint8Array(await blob.arrayBuffer());
    let text = "";
    for (let i = 0; i < bajty.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bajty.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
  const ziadost = async (vysledok, ciel) => {
    const v = vysledok || {};
    const zoznam = v.subory instanceof Map ? [...v.subory.entries()] : Object.entries(v.subory || {});
    const subory = {};
    for (const [cesta, obsah] of zoznam) subory[cesta] = await base64(obsah);
    return {html: v.html == null ? "" : String(v.html), css: v.css == null ? "" : String(v.css), subory, ciel};
  };
  const naBlob = (data) => {
    const text = atob(data || "");
    const bajty = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bajty[i] = text.charCodeAt(i);
    return new Blob([bajty], {type: "application/pdf"});
  };
  const pdf = Object.freeze({
    tlac: async (vysledok) => naBlob((await posli(await ziadost(vysledok, null))).data),
    uloz: async (vysledok, ciel) => {
      const c = {dialog: !(ciel && ciel.dialog === false), nazov: (ciel && ciel.nazov) || ""};
      const o = await posli(await ziadost(vysledok, c));
      return o && o.zrusene ? null : {cesta: o.cesta, bajty: o.bajty};
    },
  });
  Object.defineProperty(window, "__GLOBAL__", {
    enumerable: true,
    writable: false,
    configurable: false,
    value: Object.freeze({verzia: 1, pdf}),
  });
})();
)js";

}  // namespace

std::string skriptHostitela(const std::string& start) {
  std::string povod;
  zaklad::json::Writer w(povod);
  w.String(povodURL(start));
  // Values are inserted raw: __POVOD__ stands bare in the template and brings its own quotes,
  // while the other two markers already sit between quotes there.
  const std::pair<std::string_view, std::string> nahrady[] = {
      {"__POVOD__", povod}, {"__VAZBA__", kVazbaPdf}, {"__GLOBAL__", kGlobalHostitela}};
  // One pass: a value put in is never looked at again.
  std::string out;
  // Walks the template byte by byte. A marker at i is replaced and skipped whole, otherwise one
  // byte is copied, so i grows on every round and the loop ends.
  for (size_t i = 0; i < kSkript.size();) {
    bool nahradene = false;
    for (const auto& [k, v] : nahrady) {
      if (kSkript.substr(i).starts_with(k)) {
        out += v;
        i += k.size();
        nahradene = true;
        break;
      }
    }
    if (!nahradene) out += kSkript[i++];
  }
  return out;
}

// The id has to be the one the page sent with its request, or the waiting promise never settles.
// The JSON text is placed directly as the third argument, where it reads as an object literal.
std::string odpovedPdfJS(int64_t id, const zaklad::Vysledok<OdpovedPdf>& odpoved) {
  if (!odpoved) return zaklad::Sprintf("window.__grevanor3dOdpoved(%d, false, %s)", id, JsonChyby(odpoved.error()));
  return zaklad::Sprintf("window.__grevanor3dOdpoved(%d, true, %s)", id, JsonOdpovede(*odpoved));
}

}  // namespace grevanor3d

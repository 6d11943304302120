/*
 * Builds the product description for the viewer server from the API and web base URLs. The
 * one-argument form supplies the URLs set by the build, while the other takes them as arguments.
 */
#include "cmd/grevanor3d/start.hpp"

#include "internal/url/url.hpp"

#if !defined(GREVANOR3D_API) || !defined(GREVANOR3D_WEB)
#error "GREVANOR3D_API and GREVANOR3D_WEB come from the build (cmd/grevanor3d/CMakeLists.txt)"
#endif

namespace grevanor3d {
namespace {

// Removes one slash at most, so "/v2/" becomes "/v2" but "//" still leaves "/".
std::string BezLomky(std::string_view url) {
  if (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

}  // namespace

viewsrv::Produkt produkt(std::string nastavenia, std::string_view api, std::string_view web) {
  const std::string a = BezLomky(api);
  const std::string wb = BezLomky(web);
  viewsrv::Produkt p{
      .Nastavenia = std::move(nastavenia),
      .Info = {{"telemetria", a + "/telemetria"}, {"koord", a}, {"web_produktu", wb}},
      .Otvor = otvorPrehliadac,
  };
  // The host list takes the name without its port; a URL that does not parse or has no host adds
  // nothing.
  if (auto u = url::ParseURL(wb); u && !u->host.empty() && !u->hostname.empty()) {
    p.Hostitelia.push_back(u->hostname);
  }
  return p;
}

viewsrv::Produkt produkt(std::string nastavenia) {
  return produkt(std::move(nastavenia), GREVANOR3D_API, GREVANOR3D_WEB);
}

}  // namespace grevanor3d

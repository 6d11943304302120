// The browser arguments of the window's and the PDF engine's web views.
#include <algorithm>
#include <string>
#include <vector>

#include "cmd/grevanor3d/okno.hpp"
#include "internal/zaklad/text.hpp"

namespace grevanor3d {

namespace {

// Background pages (a print job, a plugin's long poll) must keep running at full speed
// while the window is hidden or covered.
constexpr std::string_view kArgumentyProgramu[] = {
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
};
constexpr std::string_view kVypnuteFunkcie[] = {"CalculateNativeWinOcclusion", "IntensiveWakeUpThrottling"};
constexpr std::string_view kVypnut = "--disable-features=";

// strings.Fields: the pieces between runs of white space.
std::vector<std::string> polia(std::string_view s) {
  std::vector<std::string> out;
  std::string kus;
  for (size_t i = 0; i < s.size();) {
    if (int n = zaklad::MedzeraNa(s, i)) {
      if (!kus.empty()) out.push_back(std::move(kus));
      kus.clear();
      i += static_cast<size_t>(n);
    } else {
      kus += s[i++];
    }
  }
  if (!kus.empty()) out.push_back(std::move(kus));
  return out;
}

std::string spoj(const std::vector<std::string>& kusy, std::string_view medzi) {
  std::string out;
  for (size_t i = 0; i < kusy.size(); ++i) {
    if (i) out += medzi;
    out += kusy[i];
  }
  return out;
}

void pridajRaz(std::vector<std::string>& zoznam, std::string_view s) {
  if (std::find(zoznam.begin(), zoznam.end(), s) == zoznam.end()) zoznam.emplace_back(s);
}

}  // namespace

std::string argumentyWebView2(std::string_view aktualna) {
  std::vector<std::string> argumenty, funkcie;
  for (const std::string& pole : polia(aktualna)) {
    if (pole.starts_with(kVypnut)) {
      std::string_view zvysok = std::string_view(pole).substr(kVypnut.size());
      for (size_t od = 0; od <= zvysok.size();) {
        size_t ciarka = std::min(zvysok.find(',', od), zvysok.size());
        if (ciarka > od) pridajRaz(funkcie, zvysok.substr(od, ciarka - od));
        od = ciarka + 1;
      }
    } else {
      pridajRaz(argumenty, pole);
    }
  }
  for (auto a : kArgumentyProgramu) pridajRaz(argumenty, a);
  for (auto f : kVypnuteFunkcie) pridajRaz(funkcie, f);
  argumenty.push_back(std::string(kVypnut) + spoj(funkcie, ","));
  return spoj(argumenty, " ");
}

}  // namespace grevanor3d

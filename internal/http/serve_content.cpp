/*
 * Answers a request for a body of known size with the whole of it, one range, several ranges as
 * multipart/byteranges, or a refusal. ServeContent sets Last-Modified, then Predpoklady weighs the
 * conditional headers against the reply's own Etag and the modification time; it either answers
 * 304 or 412 itself or hands back the Range value to honour. The caller therefore has to set the
 * entity tag on the writer before the call. Status and Content-Length are settled from the parsed
 * ranges before PosliCast sends the first body byte.
 */
#include <random>

#include "internal/http/http.hpp"
#include "internal/http/range.hpp"
#include "internal/http/token.hpp"
#include "internal/url/media_type.hpp"
#include "internal/url/url.hpp"

namespace http {

using url::TypeByExtension;
namespace {

using Cas = std::chrono::system_clock::time_point;

// Ziadna covers a header that is absent or cannot be judged, such as an unreadable date. It
// differs from Splnena: only Ziadna lets Predpoklady go on to the date condition.
enum class Podmienka { Ziadna, Splnena, Nesplnena };

// A modification time that says nothing: unknown or the Unix epoch.
bool NeznamyCas(const std::optional<Cas>& t) { return !t || *t == Cas{}; }

// HTTP dates carry whole seconds. Uncut, a file changed at 07:08:09.5 would look newer than the
// 07:08:09 its client got in Last-Modified.
std::chrono::sys_seconds NaSekundy(Cas t) { return std::chrono::floor<std::chrono::seconds>(t); }

// A syntactically valid entity tag at the start of s ("xyz" or W/"xyz") and the rest.
std::pair<std::string_view, std::string_view> NacitajETag(std::string_view s) {
  s = detail::Orez(s);
  size_t zac = s.starts_with("W/") ? 2 : 0;
  // Two characters are the least a tag can have, its quotes; the check also keeps s[zac] in
  // bounds.
  if (s.size() - zac < 2 || s[zac] != '"') return {};
  for (size_t i = zac + 1; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Spaces, control characters and 0x7F make the tag invalid. The unsigned cast keeps bytes from
    // 0x80 up from comparing as negative.
    if (c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80) continue;
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    return {};
  }
  return {};
}

// The leading quote rules out weak tags, even two equal ones, and the empty tag of a reply without
// Etag.
bool SilnaZhoda(std::string_view a, std::string_view b) { return a == b && !a.empty() && a[0] == '"'; }

bool SlabaZhoda(std::string_view a, std::string_view b) {
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return a == b;
}

// Walks a list of entity tags; true as soon as zhoda accepts one ("*" accepts anything).
template <class F>
bool ZoznamObsahuje(std::string_view zoznam, F zhoda) {
  // Each pass drops a comma or one whole tag, so the loop ends. A malformed element stops the walk
  // with false, and tags after it are not looked at.
  while (true) {
    zoznam = detail::Orez(zoznam);
    if (zoznam.empty()) return false;
    if (zoznam[0] == ',') {
      zoznam.remove_prefix(1);
      continue;
    }
    if (zoznam[0] == '*') return true;
    auto [etag, zvysok] = NacitajETag(zoznam);
    if (etag.empty()) return false;
    if (zhoda(etag)) return true;
    zoznam = zvysok;
  }
}

Podmienka IfMatch(const Header& odpoved, const Request& r) {
  std::string im = r.header.Get("If-Match");
  if (im.empty()) return Podmienka::Ziadna;
  std::string etag = odpoved.Get("Etag");
  return ZoznamObsahuje(im, [&](std::string_view e) { return SilnaZhoda(e, etag); }) ? Podmienka::Splnena
                                                                                       : Podmienka::Nesplnena;
}

Podmienka IfUnmodifiedSince(const Request& r, const std::optional<Cas>& modtime) {
  std::string ius = r.header.Get("If-Unmodified-Since");
  if (ius.empty() || NeznamyCas(modtime)) return Podmienka::Ziadna;
  auto t = ParseHttpDate(ius);
  if (!t) return Podmienka::Ziadna;
  return NaSekundy(*modtime) <= *t ? Podmienka::Splnena : Podmienka::Nesplnena;
}

// Nesplnena means a tag matched: the client's copy is current.
Podmienka IfNoneMatch(const Header& odpoved, const Request& r) {
  std::string inm = r.header.Get("If-None-Match");
  if (inm.empty()) return Podmienka::Ziadna;
  std::string etag = odpoved.Get("Etag");
  return ZoznamObsahuje(inm, [&](std::string_view e) { return SlabaZhoda(e, etag); }) ? Podmienka::Nesplnena
                                                                                        : Podmienka::Splnena;
}

bool GetAleboHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

Podmienka IfModifiedSince(const Request& r, const std::optional<Cas>& modtime) {
  if (!GetAleboHead(r)) return Podmienka::Ziadna;
  std::string ims = r.header.Get("If-Modified-Since");
  if (ims.empty() || NeznamyCas(modtime)) return Podmienka::Ziadna;
  auto t = ParseHttpDate(ims);
  if (!t) return Podmienka::Ziadna;
  return NaSekundy(*modtime) <= *t ? Podmienka::Nesplnena : Podmienka::Splnena;
}

Podmienka IfRange(const Header& odpoved, const Request& r, const std::optional<Cas>& modtime) {
  if (!GetAleboHead(r)) return Podmienka::Ziadna;
  std::string ir = r.header.Get("If-Range");
  if (ir.empty()) return Podmienka::Ziadna;
  // A date does not begin with a quote, so it yields an empty tag and falls through to the date
  // comparison below.
  auto [etag, zvysok] = NacitajETag(ir);
  if (!etag.empty()) return SilnaZhoda(etag, odpoved.Get("Etag")) ? Podmienka::Splnena : Podmienka::Nesplnena;
  // Doubt counts as Nesplnena here, unlike in the other conditions: the whole body is a correct
  // answer whatever copy the client holds.
  if (!modtime) return Podmienka::Nesplnena;
  auto t = ParseHttpDate(ir);
  if (!t) return Podmienka::Nesplnena;
  return NaSekundy(*t) == NaSekundy(*modtime) ? Podmienka::Splnena : Podmienka::Nesplnena;
}

// A 304 has no body, so the fields describing one go. Last-Modified stays only when there is no
// Etag to identify the copy.
void NezmeneneOdpovedz(ResponseWriter& w) {
  Header& h = w.header();
  h.Del("Content-Type");
  h.Del("Content-Length");
  h.Del("Content-Encoding");
  if (!h.Get("Etag").empty()) h.Del("Last-Modified");
  w.WriteHeader(304);
}

// The Range header left to honour, or nullopt when a precondition already answered.
std::optional<std::string> Predpoklady(ResponseWriter& w, const Request& r, const std::optional<Cas>& modtime) {
  Podmienka p = IfMatch(w.header(), r);
  // The date is consulted only when If-Match gave no verdict; a matching tag overrides an older
  // date.
  if (p == Podmienka::Ziadna) p = IfUnmodifiedSince(r, modtime);
  if (p == Podmienka::Nesplnena) {
    w.WriteHeader(412);
    return std::nullopt;
  }
  switch (IfNoneMatch(w.header(), r)) {
    case Podmienka::Nesplnena:
      if (GetAleboHead(r)) {
        NezmeneneOdpovedz(w);
      } else {
        w.WriteHeader(412);
      }
      return std::nullopt;
    case Podmienka::Ziadna:
      if (IfModifiedSince(r, modtime) == Podmienka::Nesplnena) {
        NezmeneneOdpovedz(w);
        return std::nullopt;
      }
      break;
    case Podmienka::Splnena:
      break;
  }
  std::string range = r.header.Get("Range");
  // An emptied range means "send everything", which the caller must tell apart from nullopt,
  // "already answered".
  if (!range.empty() && IfRange(w.header(), r, modtime) == Podmienka::Nesplnena) range.clear();
  return range;
}

std::string_view Pripona(std::string_view meno) {
  // Searching backwards stops at the last slash: "a.d/kniha" has no extension, "kniha.tar.gz"
  // gives ".gz".
  for (size_t i = meno.size(); i-- > 0 && meno[i] != '/';) {
    if (meno[i] == '.') return meno.substr(i);
  }
  return {};
}

std::string NahodnaHranica() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string s;
  s.reserve(60);
  // Fifteen draws of two bytes each make 60 hex digits, the low byte first: 0x1234 adds "3412".
  for (int i = 0; i < 30; i += 2) {
    unsigned v = rd();
    for (int j = 0; j < 2; ++j, v >>= 8) {
      s += kHex[(v >> 4) & 15];
      s += kHex[v & 15];
    }
  }
  return s;
}

// Sends n bytes of the body from offset; false when the connection failed.
bool PosliCast(ResponseWriter& w, const Obsah& obsah, int64_t offset, int64_t n) {
  if (n <= 0) return true;
  if (obsah.subor) return w.SendFile(*obsah.subor, obsah.od + offset, n).has_value();
  auto zac = static_cast<size_t>(offset);
  // substr throws when the start lies past the end. A piece cut short at the end is caught by the
  // size comparison below.
  if (zac > obsah.data.size()) return false;
  std::string_view kus = obsah.data.substr(zac, static_cast<size_t>(n));
  auto r = obsah.drzitel ? w.WriteShared(kus, obsah.drzitel) : w.Write(kus);
  return r.has_value() && kus.size() == static_cast<size_t>(n);
}

}  // namespace

void ServeContent(ResponseWriter& w, const Request& r, std::string_view name, const Obsah& obsah) {
  if (!NeznamyCas(obsah.modtime)) w.header().Set("Last-Modified", FormatHttpDate(*obsah.modtime));
  auto range = Predpoklady(w, r, obsah.modtime);
  if (!range) return;

  std::string ctype;
  // A type set by the caller wins over the extension. ctype is kept for the part headers, because
  // a multipart reply overwrites Content-Type.
  if (!w.header().Has("Content-Type")) {
    ctype = TypeByExtension(Pripona(name));
    if (ctype.empty()) ctype = "application/octet-stream";
    w.header().Set("Content-Type", ctype);
  } else {
    ctype = w.header().Get("Content-Type");
  }

  const int64_t size = obsah.size;
  if (size < 0) {
    ErrorReply(w, "negative content size computed", 500);
    return;
  }

  auto rozsahy = detail::ParseRange(*range, size);
  if (!rozsahy) {
    if (rozsahy.error() == detail::ErrNoOverlap && size == 0) {
      // An empty body with a Range header: some clients send one with every request.
      rozsahy.emplace();
    } else {
      if (rozsahy.error() == detail::ErrNoOverlap) w.header().Set("Content-Range", "bytes */" + std::to_string(size));
      ErrorReply(w, rozsahy.error().Text(), 416);
      return;
    }
  }
  int64_t spolu = 0;
  // For 100 bytes, "0-99,0-99" adds up to 200, so the list is cleared and the reply becomes a
  // plain 200.
  for (const auto& ra : *rozsahy) spolu += ra.length;
  // Ranges adding up to more than the whole body are a waste or an attack: send it once.
  if (spolu > size) rozsahy->clear();

  int status = 200;
  int64_t posli = size;
  std::string hranica;
  std::vector<std::string> hlavicky_casti;
  if (rozsahy->size() == 1) {
    const auto& ra = rozsahy->front();
    posli = ra.length;
    status = 206;
    w.header().Set("Content-Range", ra.ContentRange(size));
  } else if (rozsahy->size() > 1) {
    hranica = NahodnaHranica();
    status = 206;
    posli = 0;
    // Part headers are built before anything is sent because their lengths count towards
    // Content-Length. From the second part on, the leading line break closes the previous part's
    // data.
    for (size_t i = 0; i < rozsahy->size(); ++i) {
      const auto& ra = (*rozsahy)[i];
      std::string h = (i == 0 ? "--" : "\r\n--") + hranica + "\r\nContent-Range: " + ra.ContentRange(size) +
                      "\r\nContent-Type: " + ctype + "\r\n\r\n";
      posli += static_cast<int64_t>(h.size()) + ra.length;
      hlavicky_casti.push_back(std::move(h));
    }
    posli += static_cast<int64_t>(hranica.size() + 8);  // "\r\n--" boundary "--\r\n"
    w.header().Set("Content-Type", "multipart/byteranges; boundary=" + hranica);
  }

  w.header().Set("Accept-Ranges", "bytes");
  w.header().Set("Content-Length", std::to_string(posli));
  w.WriteHeader(status);
  // HEAD leaves only here, so its header fields are those GET would get.
  if (r.method == "HEAD") return;

  if (rozsahy->empty()) {
    PosliCast(w, obsah, 0, size);
  } else if (rozsahy->size() == 1) {
    PosliCast(w, obsah, rozsahy->front().start, rozsahy->front().length);
  } else {
    for (size_t i = 0; i < rozsahy->size(); ++i) {
      // After a failed write the announced length can no longer be met, so the remaining parts are
      // dropped.
      if (!w.Write(hlavicky_casti[i])) return;
      if (!PosliCast(w, obsah, (*rozsahy)[i].start, (*rozsahy)[i].length)) return;
    }
    (void)w.Write("\r\n--" + hranica + "--\r\n");
  }
}

}  // namespace http

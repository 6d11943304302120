#include "internal/url/media_type.hpp"
#include "internal/url/url.hpp"

#include <gtest/gtest.h>

namespace url {

using zaklad::Error;
namespace {

TEST(Url, PathClean) {
  struct {
    std::string_view in, want;
  } pripady[] = {
      {"", "."},          {"/", "/"},           {"abc", "abc"},        {"abc/def", "abc/def"},
      {"a/b/c/", "a/b/c"}, {"//abc//def//", "/abc/def"}, {"./abc", "abc"}, {"/./abc/.", "/abc"},
      {"abc/../def", "def"}, {"/abc/def/../..", "/"}, {"/../abc", "/abc"}, {"../../abc", "../../abc"},
      {"abc/../../x", "../x"}, {"a/./b/../../..", ".."}, {"/a/../b/./c/..", "/b"}, {"/..", "/"},
      {"/a/b/../../../c/", "/c"}, {"...", "..."}, {"/a/..b/.c", "/a/..b/.c"}, {".", "."}, {"./", "."},
  };
  for (const auto& p : pripady) EXPECT_EQ(PathClean(p.in), p.want) << p.in;
}

TEST(Url, ParseURL) {
  auto u = ParseURL("HTTP://user:pa%20ss@[::1]:8471/a%2Fb/c?x=1&y=%zz#fr%C3%A1g");
  ASSERT_TRUE(u) << u.error().Text();
  EXPECT_EQ(u->scheme, "http");
  EXPECT_TRUE(u->ma_pouzivatela);
  EXPECT_EQ(u->pouzivatel, "user");
  EXPECT_TRUE(u->ma_heslo);
  EXPECT_EQ(u->heslo, "pa ss");
  EXPECT_EQ(u->host, "[::1]:8471");
  EXPECT_EQ(u->hostname, "::1");
  EXPECT_EQ(u->port, "8471");
  EXPECT_EQ(u->path, "/a/b/c");
  EXPECT_EQ(u->raw_path, "/a%2Fb/c");
  EXPECT_EQ(u->raw_query, "x=1&y=%zz");
  EXPECT_EQ(u->fragment, "frág");

  struct {
    std::string_view in;
    std::string_view host, hostname, port, path, opaque;
  } dobre[] = {
      {"http://localhost:8471", "localhost:8471", "localhost", "8471", "", ""},
      {"http://example.com/", "example.com", "example.com", "", "/", ""},
      {"https://127.0.0.1:8472/x?q", "127.0.0.1:8472", "127.0.0.1", "8472", "/x", ""},
      {"http://[fe80::1%25en0]:80/", "[fe80::1%en0]:80", "fe80::1%en0", "80", "/", ""},
      {"http://host:/p", "host:", "host", "", "/p", ""},
      {"mailto:someone@example.com", "", "", "", "", "someone@example.com"},
      {"/relative/path", "", "", "", "/relative/path", ""},
      {"//host.only/x", "host.only", "host.only", "", "/x", ""},
      {"a/b", "", "", "", "a/b", ""},
  };
  for (const auto& d : dobre) {
    auto v = ParseURL(d.in);
    ASSERT_TRUE(v) << d.in << ": " << v.error().Text();
    EXPECT_EQ(v->host, d.host) << d.in;
    EXPECT_EQ(v->hostname, d.hostname) << d.in;
    EXPECT_EQ(v->port, d.port) << d.in;
    EXPECT_EQ(v->path, d.path) << d.in;
    EXPECT_EQ(v->opaque, d.opaque) << d.in;
  }

  struct {
    std::string_view in, chyba;
  } zle[] = {
      {"http://[::1", R"(parse "http://[::1": missing ']' in host)"},
      {"http://host:8x/", R"(parse "http://host:8x/": invalid port ":8x" after host)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"/a%zzb", R"(parse "/a%zzb": invalid URL escape "%zz")"},
      {"/a%4", R"(parse "/a%4": invalid URL escape "%4")"},
      {":foo", R"(parse ":foo": missing protocol scheme)"},
      {"a:b/c:d", ""},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://x/\x01", "parse \"http://x/\\x01\": net/url: invalid control character in URL"},
      {"http://u%zz@h/", R"(parse "http://u%zz@h/": invalid URL escape "%zz")"},
      {"http://u<@h/", R"(parse "http://u<@h/": net/url: invalid userinfo)"},
      {"http://h/#%zz", R"(parse "http://h/#%zz": invalid URL escape "%zz")"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
  };
  for (const auto& z : zle) {
    auto v = ParseURL(z.in);
    if (z.chyba.empty()) {
      EXPECT_TRUE(v) << z.in;  // a scheme "a" with an opaque part
      continue;
    }
    ASSERT_FALSE(v) << z.in;
    EXPECT_EQ(v.error().Text(), z.chyba);
  }
}

TEST(Url, ParseRequestURI) {
  auto u = ParseRequestURI("/a%2e%2e/b?c=d#e");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->path, "/a../b");
  EXPECT_EQ(u->raw_query, "c=d#e");
  EXPECT_EQ(ParseRequestURI("*")->path, "*");
  EXPECT_EQ(ParseRequestURI("http://h:1/p")->host, "h:1");
  EXPECT_FALSE(ParseRequestURI("relative"));
  EXPECT_FALSE(ParseRequestURI(""));
}

TEST(Url, EscapesAndQueries) {
  EXPECT_EQ(*PathUnescape("a%2Fb+c"), "a/b+c");
  EXPECT_EQ(*QueryUnescape("a%2Fb+c"), "a/b c");
  EXPECT_EQ(PathUnescape("%g0").error().Text(), R"(invalid URL escape "%g0")");
  EXPECT_EQ(QueryUnescape("ab%").error().Text(), R"(invalid URL escape "%")");
  EXPECT_EQ(QueryEscape("a b/č?&="), "a+b%2F%C4%8D%3F%26%3D");
  EXPECT_EQ(PathEscape("a b/č?&="), "a%20b%2F%C4%8D%3F&=");

  Error chyba;
  auto q = ParseQuery("a=1&b=2&a=3&&c&d=%zz&e;f=1&g=x+y%21", &chyba);
  Hodnoty want{{"a", {"1", "3"}}, {"b", {"2"}}, {"c", {""}}, {"g", {"x y!"}}};
  EXPECT_EQ(q, want);
  EXPECT_EQ(chyba.Text(), "invalid semicolon separator in query");
  ParseQuery("x=%zz", &chyba);
  EXPECT_EQ(chyba.Text(), R"(invalid URL escape "%zz")");
  ParseQuery("x=1", &chyba);
  EXPECT_FALSE(chyba);
}

TEST(Url, SplitHostPort) {
  struct {
    std::string_view in, host, port, chyba;
  } pripady[] = {
      {"localhost:8471", "localhost", "8471", ""},
      {"127.0.0.1:80", "127.0.0.1", "80", ""},
      {"[::1]:8472", "::1", "8472", ""},
      {"[fe80::1%eth0]:1", "fe80::1%eth0", "1", ""},
      {":80", "", "80", ""},
      {"host:", "host", "", ""},
      {"example.com", "", "", "address example.com: missing port in address"},
      {"::1", "", "", "address ::1: too many colons in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"[::1]x:80", "", "", "address [::1]x:80: missing port in address"},
      {"[::1]:80:90", "", "", "address [::1]:80:90: too many colons in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
      {"a[b]:80", "", "", "address a[b]:80: unexpected '[' in address"},
      {"ab]:80", "", "", "address ab]:80: unexpected ']' in address"},
      {"", "", "", "missing port in address"},
  };
  for (const auto& p : pripady) {
    auto v = SplitHostPort(p.in);
    if (!p.chyba.empty()) {
      ASSERT_FALSE(v) << p.in;
      EXPECT_EQ(v.error().Text(), p.chyba);
      continue;
    }
    ASSERT_TRUE(v) << p.in << ": " << v.error().Text();
    EXPECT_EQ(v->host, p.host);
    EXPECT_EQ(v->port, p.port);
  }
  EXPECT_EQ(JoinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(JoinHostPort("h", "80"), "h:80");
}

TEST(Url, ParseMediaType) {
  using P = std::map<std::string, std::string>;
  struct {
    std::string_view in;
    std::string_view typ;
    P parametre;
  } dobre[] = {
      {"text/html", "text/html", {}},
      {" Application/JSON ; Charset=UTF-8", "application/json", {{"charset", "UTF-8"}}},
      {"multipart/form-data; boundary=\"a b;c\"", "multipart/form-data", {{"boundary", "a b;c"}}},
      {"form-data; name=\"f\"; filename=\"C:\\dev\\x.txt\"", "form-data", {{"name", "f"}, {"filename", "C:\\dev\\x.txt"}}},
      {"text/plain; q=\"a\\\"b\"", "text/plain", {{"q", "a\"b"}}},
      {"application/json; x=\"\"", "application/json", {{"x", ""}}},
      {"application/json; x=\"\" ; y=1", "application/json", {{"x", ""}, {"y", "1"}}},
      {"text/plain;", "text/plain", {}},
      {"text/plain; a=1; a=1", "text/plain", {{"a", "1"}}},
      {"attachment; filename*=UTF-8''%C4%8Dau.txt", "attachment", {{"filename", "čau.txt"}}},
      {"attachment; f*0=\"ab\"; f*1*=%41; f*2=c", "attachment", {{"f", "abAc"}}},
      {"inline", "inline", {}},
  };
  for (const auto& d : dobre) {
    auto v = ParseMediaType(d.in);
    ASSERT_TRUE(v) << d.in << ": " << v.error().Text();
    EXPECT_EQ(v->typ, d.typ) << d.in;
    EXPECT_EQ(v->parametre, d.parametre) << d.in;
  }
  struct {
    std::string_view in, chyba;
  } zle[] = {
      {"", "mime: no media type"},
      {"/html", "mime: no media type"},
      {"text html", "mime: expected slash after first token"},
      {"text/", "mime: expected token after slash"},
      {"text/html/x", "mime: unexpected content after media subtype"},
      {"text/html; charset", "mime: invalid media parameter"},
      // An empty value must be quoted.
      {"application/json; charset=", "mime: invalid media parameter"},
      {"application/json;x=", "mime: invalid media parameter"},
      {"application/json; charset= \t", "mime: invalid media parameter"},
      {"application/json; charset=; x=1", "mime: invalid media parameter"},
      {"application/json; x=1; charset=", "mime: invalid media parameter"},
      {"text/html; =utf-8", "mime: invalid media parameter"},
      {"text/html; a=\"open", "mime: invalid media parameter"},
      {"text/html; a=1; a=2", "mime: duplicate parameter name"},
  };
  for (const auto& z : zle) {
    auto v = ParseMediaType(z.in);
    ASSERT_FALSE(v) << z.in;
    EXPECT_EQ(v.error().Text(), z.chyba) << z.in;
  }
  EXPECT_EQ(ParseMediaType("a/b; x").error(), ErrInvalidMediaParameter);
}

TEST(Url, TypeByExtension) {
  EXPECT_EQ(TypeByExtension(".html"), "text/html; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(TypeByExtension(".wasm"), "application/wasm");
  EXPECT_EQ(TypeByExtension(".gvc"), "");
  EXPECT_EQ(TypeByExtension(""), "");
}

TEST(Url, ViewerTypesByPath) {
  struct {
    const char* path;
    const char* typ;
  } pripady[] = {
      {"index.html", "text/html; charset=utf-8"}, {"a/b.JS", "text/javascript; charset=utf-8"},
      {"x.mjs", "text/javascript; charset=utf-8"}, {"s.css", "text/css; charset=utf-8"},
      {"d.json", "application/json; charset=utf-8"}, {"m.wasm", "application/wasm"},
      {"i.svg", "image/svg+xml"}, {"i.PNG", "image/png"}, {"i.jpg", "image/jpeg"}, {"i.jpeg", "image/jpeg"},
      {"i.webp", "image/webp"}, {"favicon.ico", "image/x-icon"}, {"f.woff2", "font/woff2"},
      {"j.gvc", "application/octet-stream"}, {"bez", "application/octet-stream"},
      {"a.b/c", "application/octet-stream"}, {"a.b\\c", "application/octet-stream"},
      {"x.txt", "application/octet-stream"},
  };
  for (const auto& p : pripady) EXPECT_EQ(TypSuboru(p.path, PouzivatelTypov::Viewer), p.typ) << p.path;
}

// One table, three users: where they disagree, each keeps its own answer, and a row of one
// user never reaches another.
TEST(Url, EachUserKeepsItsOwnTypes) {
  constexpr const char* kNic = "application/octet-stream";
  struct {
    const char* path;
    const char* http;
    const char* viewer;
    const char* kontajner;
  } pripady[] = {
      {"d.json", "application/json", "application/json; charset=utf-8", "application/json"},
      {"popis.txt", kNic, kNic, "text/plain; charset=utf-8"},
      {"stara.htm", "text/html; charset=utf-8", kNic, "text/html; charset=utf-8"},
      {"favicon.ico", kNic, "image/x-icon", kNic},
      {"f.woff2", kNic, "font/woff2", kNic},
      {"obr.gif", "image/gif", kNic, kNic},
      {"obr.avif", "image/avif", kNic, kNic},
      {"vrstva.gpkg", kNic, kNic, "application/geopackage+sqlite3"},
      {"model.GLB", kNic, kNic, "model/gltf-binary"},
      {"model.gltf", kNic, kNic, "model/gltf+json"},
      {"body.laz", kNic, kNic, "application/vnd.laszip"},
      {"t.csv", kNic, kNic, "text/csv; charset=utf-8"},
      {"g.geojson", kNic, kNic, "application/geo+json"},
      {"n.pdf", "application/pdf", kNic, "application/pdf"},
      {"n.xml", "text/xml; charset=utf-8", kNic, "text/xml; charset=utf-8"},
      {"a/b.c/index.HTML", "text/html; charset=utf-8", "text/html; charset=utf-8", "text/html; charset=utf-8"},
      {"data.bin", kNic, kNic, kNic},
      {"x.png\\y", kNic, kNic, kNic},
      {"bez.", kNic, kNic, kNic},
      {".json", "application/json", "application/json; charset=utf-8", "application/json"},
  };
  for (const auto& p : pripady) {
    EXPECT_EQ(TypSuboru(p.path, PouzivatelTypov::Http), p.http) << p.path;
    EXPECT_EQ(TypSuboru(p.path, PouzivatelTypov::Viewer), p.viewer) << p.path;
    EXPECT_EQ(TypSuboru(p.path, PouzivatelTypov::Kontajner), p.kontajner) << p.path;
  }
}

}  // namespace
}  // namespace url

#include "internal/http/parser.hpp"

#include <optional>

#include "internal/http/parser_beast.hpp"

namespace http::detail {

using zaklad::Error;

namespace {

namespace bhttp = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

const Error ErrChunked = Error::New("http: malformed chunked encoding");
const Error ErrTelo = Error::New("http: invalid request body");

// The request line and fields into our Request; the body as the base copies it.
class BeastParser final : public TeloDoBloku<true> {
 public:
  BeastParser(Request* r, size_t limit) : TeloDoBloku(limit), req_(r) {}
  bool hlavicka_hotova = false;

 private:
  void on_request_impl(bhttp::verb, string_view method, string_view target, int version,
                       error_code& ec) override {
    req_->method.assign(method.data(), method.size());
    req_->target.assign(target.data(), target.size());
    req_->proto_major = version / 10;
    req_->proto_minor = version % 10;
    ec = {};
  }
  void on_response_impl(int, string_view, int, error_code& ec) override { ec = bhttp::error::bad_method; }
  void on_field_impl(bhttp::field, string_view name, string_view value, error_code& ec) override {
    // Fields after the last chunk (trailers) are not part of the request header.
    if (!hlavicka_hotova) req_->header.Add(Sv(name), Sv(value));
    ec = {};
  }
  void on_header_impl(error_code& ec) override {
    hlavicka_hotova = true;
    ec = {};
  }

  Request* req_;
};

// Go answers a version it does not speak with 505; Beast reports any version other than
// 1.0 and 1.1 as malformed. Tell them apart from the request line itself.
bool InaVerzia(const char* p, size_t n) {
  std::string_view riadok(p, n);
  size_t koniec = riadok.find("\r\n");
  if (koniec == std::string_view::npos) return false;
  riadok = riadok.substr(0, koniec);
  size_t medzera = riadok.rfind(' ');
  if (medzera == std::string_view::npos) return false;
  std::string_view v = riadok.substr(medzera + 1);
  return v.size() == 8 && v.starts_with("HTTP/") && v[5] >= '0' && v[5] <= '9' && v[6] == '.' && v[7] >= '0' &&
         v[7] <= '9' && v[5] != '1';
}

}  // namespace

struct Parser::Impl {
  std::optional<BeastParser> p;
  size_t limit = 0;
  size_t prijate = 0;  // bytes of the line and header taken so far
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;

void Parser::Zacni(size_t limit, Request& r) {
  impl_->p.reset();
  impl_->p.emplace(&r, limit);
  impl_->limit = limit;
  impl_->prijate = 0;
}

bool Parser::HlavickaZacata() const { return impl_->prijate > 0; }

Parser::VysledokHlavicky Parser::CitajHlavicku(const char* p, size_t n) {
  VysledokHlavicky v;
  auto& bp = *impl_->p;
  error_code ec;
  // Beast keeps what it has parsed (the line, whole fields) and reports it as consumed even
  // when it needs more; those bytes must not be offered again. Its own limit then applies
  // to what is offered, so it gets what is left of ours.
  bp.header_limit(static_cast<std::uint32_t>(std::min<size_t>(impl_->limit - impl_->prijate, UINT32_MAX)));
  size_t spotrebovane = bp.put(boost::asio::const_buffer(p, n), ec);
  impl_->prijate += spotrebovane;
  if (ec == bhttp::error::need_more) {
    v.spotrebovane = spotrebovane;
    return v;
  }
  if (ec == bhttp::error::header_limit) {
    v.stav = Hlavicka::Zla;
    v.odmietnutie.status = 431;
    return v;
  }
  if (ec == bhttp::error::bad_version && std::string_view(p, n).find("\r\n") == std::string_view::npos &&
      n < impl_->limit - impl_->prijate) {
    // Whether this is a version we do not speak (505) or a malformed line (400) shows only
    // at the line's end.
    return v;
  }
  if (ec) {
    v.stav = Hlavicka::Zla;
    if (ec == bhttp::error::bad_version && InaVerzia(p, n)) {
      v.odmietnutie.status = 505;
      v.odmietnutie.detail = "unsupported protocol version";
    }
    return v;
  }
  v.spotrebovane = spotrebovane;
  if (!bp.is_header_done()) return v;
  v.stav = Hlavicka::Hotova;
  return v;
}

bool Parser::MaTelo() const { return !impl_->p->is_done(); }
bool Parser::Chunked() const { return impl_->p->chunked(); }

int64_t Parser::ZvysokDlzky() const {
  if (impl_->p->is_done()) return 0;
  if (impl_->p->chunked()) return -1;
  auto z = impl_->p->content_length_remaining();
  return z ? static_cast<int64_t>(*z) : -1;
}

Parser::VysledokTela Parser::CitajTelo(const char* p, size_t n, char* out, size_t out_n) {
  VysledokTela v;
  auto& bp = *impl_->p;
  bp.Ciel(out, out_n);
  while (!bp.is_done() && bp.vyrobene() < out_n && v.spotrebovane < n) {
    error_code ec;
    size_t k = bp.put(boost::asio::const_buffer(p + v.spotrebovane, n - v.spotrebovane), ec);
    v.spotrebovane += k;
    if (ec == bhttp::error::need_more) break;
    if (ec) {
      v.chyba = bp.chunked() ? ErrChunked : ErrTelo;
      break;
    }
    if (k == 0) break;
  }
  v.vyrobene = bp.vyrobene();
  v.koniec = bp.is_done();
  return v;
}

}  // namespace http::detail

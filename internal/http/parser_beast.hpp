// Beast's parser with what both of our parsers do alike: the header limit, no body limit
// of its own, and the body (whole or in chunks) copied to the block the caller names with
// Ciel. The request parser of the server and the reverse proxy's answer parser derive
// from it and add the start line and the fields. Internal to the HTTP layer; included
// only by the .cpp files that parse, so Beast stays out of every other header.
#pragma once

// GCC with sanitizers sees Beast's boost::optional members as maybe uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#pragma GCC diagnostic pop
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace http::detail {

inline std::string_view Sv(boost::beast::string_view s) { return {s.data(), s.size()}; }

template <bool kPoziadavka>
class TeloDoBloku : public boost::beast::http::basic_parser<kPoziadavka> {
 public:
  // Body bytes of the next put go to out, at most n of them.
  void Ciel(char* out, size_t n) {
    out_ = out;
    out_n_ = n;
    vyrobene_ = 0;
  }
  // Body bytes copied to the block since Ciel.
  size_t vyrobene() const { return vyrobene_; }

 protected:
  explicit TeloDoBloku(size_t header_limit) {
    this->header_limit(static_cast<std::uint32_t>(std::min<size_t>(header_limit, UINT32_MAX)));
    // The callers bound what they take themselves. (No limit at all, boost::none, trips a
    // comparison in Beast 1.74 that refuses every Content-Length body.)
    this->body_limit(std::numeric_limits<std::uint64_t>::max());
  }
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

 private:
  void on_body_init_impl(boost::optional<std::uint64_t> const&, error_code& ec) override { ec = {}; }
  std::size_t on_body_impl(string_view body, error_code& ec) override {
    ec = {};
    return Kopiruj(body);
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override {
    ec = {};
    return Kopiruj(body);
  }
  void on_finish_impl(error_code& ec) override { ec = {}; }

  // What does not fit stays with Beast for the next put.
  size_t Kopiruj(string_view body) {
    size_t n = std::min(body.size(), out_n_ - vyrobene_);
    std::memcpy(out_ + vyrobene_, body.data(), n);
    vyrobene_ += n;
    return n;
  }

  char* out_ = nullptr;
  size_t out_n_ = 0;
  size_t vyrobene_ = 0;
};

}  // namespace http::detail

// A ResponseWriter that records the reply in memory, for testing handlers without a
// connection (Go's httptest.ResponseRecorder), and a request builder to go with it.
#pragma once

#include <string>
#include <string_view>

#include "internal/http/http.hpp"
#include "internal/zaklad/platforma.hpp"

namespace httptest {

class Zaznam final : public http::ResponseWriter {
 public:
  http::Header& header() override { return header_; }
  void WriteHeader(int status) override {
    if (zapisana_) return;
    zapisana_ = true;
    status_ = status;
    odoslana_ = header_;
  }
  zaklad::Vysledok<size_t> Write(std::string_view data) override {
    WriteHeader(200);
    body += data;
    return data.size();
  }
  zaklad::Error Flush() override {
    WriteHeader(200);
    ++flushes;
    return {};
  }
  zaklad::Vysledok<size_t> SendFile(const zaklad::Subor& subor, int64_t offset, int64_t n) override {
    WriteHeader(200);
    std::string buf(static_cast<size_t>(n), '\0');
    auto m = subor.CitajNa(buf, offset);
    if (!m) return zaklad::Zle(m.error());
    body.append(buf, 0, *m);
    return *m;
  }

  int status() const { return zapisana_ ? status_ : 200; }
  // The headers as they were when the status was written.
  const http::Header& sent() const { return zapisana_ ? odoslana_ : header_; }

  std::string body;
  int flushes = 0;

 private:
  http::Header header_;
  http::Header odoslana_;
  bool zapisana_ = false;
  int status_ = 200;
};

// A request body held in memory.
class TextBody final : public http::Body {
 public:
  explicit TextBody(std::string text = {}) : text_(std::move(text)) {}
  zaklad::Vysledok<size_t> Read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), text_.size() - pos_);
    std::copy_n(text_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// A request as the server would hand it over: target "/path?query", Host localhost.
struct TestRequest {
  TextBody body;
  http::Request r;

  TestRequest(std::string method, std::string target, std::string telo = {}) : body(std::move(telo)) {
    r.method = std::move(method);
    r.target = target;
    size_t q = target.find('?');
    r.raw_path = target.substr(0, q);
    r.path = r.raw_path;
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    // As the server hands a request over: the Host header lives only in r.host.
    r.host = "localhost";
    r.remote_addr = "127.0.0.1:40000";
    r.body = &body;
  }
  TestRequest(TestRequest&& o) noexcept : body(std::move(o.body)), r(std::move(o.r)) { r.body = &body; }
  TestRequest(const TestRequest&) = delete;
  TestRequest& operator=(const TestRequest&) = delete;
  TestRequest& operator=(TestRequest&&) = delete;

  TestRequest& Header(std::string_view k, std::string_view v) {
    if (http::CanonicalKey(k) == "Host") {
      r.host = std::string(v);
    } else {
      r.header.Set(k, v);
    }
    return *this;
  }
};

}  // namespace httptest

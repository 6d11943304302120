/*
 * Turns each message into one finished line and passes it to an output in a single call under a
 * lock. Prefixing loggers only prepend text and forward, so the date, line feed and locking stay
 * with the logger at the end of the chain. Where a target is missing or a file cannot be opened,
 * the factories return a discarding logger, so callers need no null check.
 */
#include "internal/zaklad/log.hpp"

#include <cstdio>
#include <mutex>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {
namespace {

class RiadkovyLog final : public Logger {
 public:
  RiadkovyLog(std::unique_ptr<Vystup> vystup, std::shared_ptr<std::mutex> mu, Hodiny hodiny)
      : vystup_(std::move(vystup)), mu_(std::move(mu)), hodiny_(std::move(hodiny)) {}

  void Print(std::string_view sprava) override {
    const auto t = hodiny_ ? hodiny_() : std::chrono::system_clock::now();
    const std::tm tm = LokalnyCas(t);
    char cas[64];
    // tm counts years from 1900 and months from 0: 126 and 11 print as 2026/12.
    int n = std::snprintf(cas, sizeof cas, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string riadok;
    riadok.reserve(static_cast<size_t>(n) + sprava.size() + 1);
    riadok.append(cas, static_cast<size_t>(n));
    riadok += sprava;
    // The empty test must come first, since back() on an empty view is undefined.
    if (sprava.empty() || sprava.back() != '\n') riadok += '\n';
    // The line is built before locking, so threads wait only for the write.
    std::lock_guard l(*mu_);
    vystup_->Zapis(riadok);
  }

 private:
  std::unique_ptr<Vystup> vystup_;
  std::shared_ptr<std::mutex> mu_;
  Hodiny hodiny_;
};

class ZahadzujuciLog final : public Logger {
 public:
  void Print(std::string_view) override {}
};

class LogSPredponouImpl final : public Logger {
 public:
  LogSPredponouImpl(std::shared_ptr<Logger> ciel, std::string predpona)
      : ciel_(std::move(ciel)), predpona_(std::move(predpona)) {}

  void Print(std::string_view sprava) override {
    std::string s;
    s.reserve(predpona_.size() + sprava.size());
    s += predpona_;
    s += sprava;
    // With nested prefixes the inner one comes first: "b " around "a " gives "a b message".
    ciel_->Print(s);
  }

 private:
  std::shared_ptr<Logger> ciel_;
  std::string predpona_;
};

}  // namespace

std::shared_ptr<Logger> LogNaStderr(Hodiny hodiny) {
  // All standard-error loggers share one lock: a long line the system writes in pieces
  // stays whole against the other loggers too.
  static const auto mu = std::make_shared<std::mutex>();
  return std::make_shared<RiadkovyLog>(StandardnyChybovyVystup(), mu, std::move(hodiny));
}

std::shared_ptr<Logger> LogDoSuboru(const std::filesystem::path& cesta, Hodiny hodiny) {
  auto subor = OtvorNaPripajanie(cesta);
  if (!subor) return LogZahadzujuci();
  // The lock belongs to this logger; prefixed loggers built on it pass through the same one.
  return std::make_shared<RiadkovyLog>(std::move(*subor), std::make_shared<std::mutex>(), std::move(hodiny));
}

std::shared_ptr<Logger> LogZahadzujuci() { return std::make_shared<ZahadzujuciLog>(); }

std::shared_ptr<Logger> LogSPredponou(std::shared_ptr<Logger> ciel, std::string predpona) {
  if (!ciel) return LogZahadzujuci();
  return std::make_shared<LogSPredponouImpl>(std::move(ciel), std::move(predpona));
}

}  // namespace zaklad

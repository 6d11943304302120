// Loggers in the manner of Go's log package with the standard flags: every message becomes
// one line "2026/12/18 21:07:32 message\n" (local date and time), written whole with one
// write call, so that lines from several threads never mix. A message that already ends
// with a line feed gets no second one; a message of several lines is still one entry.
//
//   auto log = LogDoSuboru(adresar / "pluginy.log");
//   auto plugin = LogSPredponou(log, "[" + id + "] ");
//   plugin->Printf("spustený, pid %d", pid);   // 2026/12/18 21:07:32 [cad] spustený, pid 42
//
// Loggers are shared (std::shared_ptr) by everyone who writes to them; Print and Printf
// may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/zaklad/format.hpp"

namespace zaklad {

class Logger {
 public:
  virtual ~Logger() = default;
  // Writes one entry: date and time, the message, a line feed when it has none.
  virtual void Print(std::string_view sprava) = 0;
  // Print(Sprintf(format, a...)) with Go's verbs.
  template <class... A>
  void Printf(std::string_view format, const A&... a) {
    Print(Sprintf(format, a...));
  }
};

// The clock a logger stamps its lines with; empty means the system clock.
using Hodiny = std::function<std::chrono::system_clock::time_point()>;

// Writes to standard error.
std::shared_ptr<Logger> LogNaStderr(Hodiny hodiny = {});
// Appends to the file, created (rw-r--r--) when missing. When it cannot be opened the
// logger discards everything.
std::shared_ptr<Logger> LogDoSuboru(const std::filesystem::path& cesta, Hodiny hodiny = {});
// Discards everything.
std::shared_ptr<Logger> LogZahadzujuci();
// Writes to ciel with predpona put between the date and the message ("[id] ", "okno: ").
// Without a ciel it discards.
std::shared_ptr<Logger> LogSPredponou(std::shared_ptr<Logger> ciel, std::string predpona);

}  // namespace zaklad

// Write-batch input over arbitrary bytes: the operation decoder, the geometry encoder and
// the base64 decoder must never crash, and what they accept must keep its shape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/gvpsrv/geom.hpp"
#include "internal/gvpsrv/sluzba.hpp"
#include "internal/zaklad/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = zaklad::json::ParseFirst(text)) {
    if (auto op = gvpsrv::DekodujOp(*v)) {
      if (op->Data && op->Data->typ() != zaklad::json::Value::Typ::Object) __builtin_trap();
      if (op->ID && !op->IDRef.empty()) __builtin_trap();
    }
    if (auto g = gvpsrv::KodujGeom(*v)) {
      // 13 header bytes, then 24 per point after a count of 0, 4 or 8 bytes.
      if (g->size() < 37 || (g->size() - 13) % 24 > 8 || !g->starts_with("GP")) __builtin_trap();
    }
    (void)gvpsrv::goV(*v);
  }
  if (zaklad::MimoBase64(text) < 0) {
    if (auto b = zaklad::DekodujBase64(text)) {
      if (b->size() > text.size() / 4 * 3) __builtin_trap();
    }
  }
  return 0;
}

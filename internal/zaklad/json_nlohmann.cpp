// nlohmann values through our Writer. Kept apart so that only this file pays for the
// full nlohmann header.
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/zaklad/json.hpp"

namespace zaklad::json {

// Walks an nlohmann value and replays it as calls on the Writer, so escaping, number form and
// error handling are the same as for parsed values. An explicit stack of container and iterator
// pairs replaces recursion. Scalars are written at once, while containers stay on the stack until
// their iterator reaches the end and the closing bracket is written.
template <class J>
void Writer::ZapisNlohmann(const J& koren) {
  struct Ram {
    const J* hodnota;
    typename J::const_iterator dalsi;
  };
  std::vector<Ram> zasobnik;
  auto jedna = [&](const J& j) {
    using T = nlohmann::detail::value_t;
    switch (j.type()) {
      case T::null: Null(); break;
      case T::boolean: Bool(j.template get<bool>()); break;
      case T::number_integer: Int(j.template get<int64_t>()); break;
      // Unsigned numbers have their own case because values above the int64_t maximum would not
      // survive the signed one.
      case T::number_unsigned: Uint(j.template get<uint64_t>()); break;
      case T::number_float: Double(j.template get<double>()); break;
      case T::string: String(j.template get_ref<const std::string&>()); break;
      case T::array:
        BeginArray();
        zasobnik.push_back({&j, j.cbegin()});
        break;
      case T::object:
        BeginObject();
        zasobnik.push_back({&j, j.cbegin()});
        break;
      case T::binary:
      case T::discarded:
        Zlyhaj(Error::New(std::string("json: unsupported type: ") + j.type_name()));
        break;
    }
  };
  try {
    jedna(koren);
    while (!zasobnik.empty() && !err_) {
      Ram& r = zasobnik.back();
      if (r.dalsi == r.hodnota->cend()) {
        if (r.hodnota->is_object()) {
          EndObject();
        } else {
          EndArray();
        }
        zasobnik.pop_back();
        continue;
      }
      // The iterator moves on before the child is written, so the frame is up to date when the
      // walk returns to it.
      auto it = r.dalsi++;
      if (r.hodnota->is_object()) Key(it.key());
      jedna(*it);  // may grow the stack; r is not used after this
    }
  } catch (const std::exception& e) {
    // Exceptions become an ordinary Writer error, so callers learn of them through Finish.
    Zlyhaj(Error::New(std::string("json: ") + e.what()));
  }
}

void Writer::Write(const nlohmann::json& v) { ZapisNlohmann(v); }
// Members come out in iteration order, which for ordered_json is insertion order, not sorted
// order.
void Writer::Write(const nlohmann::ordered_json& v) { ZapisNlohmann(v); }


}  // namespace zaklad::json

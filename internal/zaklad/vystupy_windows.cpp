// The loggers' appending outputs on Windows.

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

namespace fs = std::filesystem;

namespace {

// Writes to a Windows handle; only an owned one is closed by the destructor, and copying is
// deleted so that it is closed once.
class HandleVystup final : public Vystup {
 public:
  HandleVystup(HANDLE h, bool vlastny) : h_(h), vlastny_(vlastny) {}
  HandleVystup(const HandleVystup&) = delete;
  HandleVystup& operator=(const HandleVystup&) = delete;
  ~HandleVystup() override {
    if (vlastny_) ::CloseHandle(h_);
  }

  bool Zapis(std::string_view data) override {
    // GetStdHandle gives null when the process has no standard error and INVALID_HANDLE_VALUE when
    // it fails; both make every write fail here, even an empty one.
    if (h_ == nullptr || h_ == INVALID_HANDLE_VALUE) return false;
    while (!data.empty()) {
      DWORD n = 0;
      // WriteFile counts in 32 bits, so a plain cast of a size of 4 GiB would give 0. Pieces of at
      // most 1 GiB avoid that: 2.5 GiB goes as 1, 1 and 0.5.
      const DWORD kus = static_cast<DWORD>(std::min<size_t>(data.size(), DWORD{1} << 30));
      if (!::WriteFile(h_, data.data(), kus, &n, nullptr)) return false;
      data.remove_prefix(n);
    }
    return true;
  }

 private:
  HANDLE h_;
  bool vlastny_;
};

}  // namespace

std::unique_ptr<Vystup> StandardnyChybovyVystup() {
  // The handle is the process's own, so it is not closed with the object.
  return std::make_unique<HandleVystup>(::GetStdHandle(STD_ERROR_HANDLE), false);
}

Vysledok<std::unique_ptr<Vystup>> OtvorNaPripajanie(const fs::path& cesta) {
  const std::string c = TextCesty(cesta);
  if (Error e = OverCestu("open", c)) return Zle(e);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end, as O_APPEND.
  HANDLE h = ::CreateFileW(win::Siroky(c).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
  if (h == INVALID_HANDLE_VALUE) return Zle(Errorf("open %s: %s", c, win::TextChybyWin(::GetLastError())));
  return std::unique_ptr<Vystup>(std::make_unique<HandleVystup>(h, true));
}

}  // namespace zaklad

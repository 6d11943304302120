// Files on Windows. Every open shares reading, writing and deletion with the others, as
// files behave on Linux: a reader never stops a writer from replacing the file under its
// name (the rename needs FILE_SHARE_DELETE from every open), and a log being written may
// be read. A positional read passes its offset in the OVERLAPPED structure, so concurrent
// CitajNa calls on one handle do not disturb each other.

#include <cerrno>
#include <utility>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

// The Windows calls below get their paths through c_str(), which ends at the first NUL, so "a\0b"
// would reach the system as "a".
bool JePlatnaCesta(std::string_view cesta) { return cesta.find('\0') == std::string_view::npos; }

std::filesystem::path CestaZTextu(std::string_view utf8) { return std::filesystem::path(win::Siroky(utf8)); }

std::string TextCesty(const std::filesystem::path& cesta) { return win::Uzky(cesta.native()); }

namespace {

constexpr DWORD kZdielanie = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The code comes in as an argument because GetLastError holds only the latest one: callers must
// take it before CloseHandle or another system call can replace it.
Error ChybaVolania(std::string_view op, const std::string& cesta, DWORD kod) {
  return Errorf("%s %s: %s", op, cesta, win::TextChybyWin(kod));
}

std::chrono::system_clock::time_point ZFiletime(const FILETIME& ft) {
  // 100 ns steps since 1601-01-01; the Unix epoch is 11644473600 s later.
  const uint64_t t = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  // The count 116444736000000000 gives 0, the Unix epoch, and one step more gives 100 ns after it.
  const int64_t od_1970 = static_cast<int64_t>(t) - int64_t{116444736000000000};
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(od_1970 * 100)));
}

// A failed query counts as "not a folder", so callers go on to their ordinary error or path.
bool JeAdresar(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION i{};
  return ::GetFileInformationByHandle(h, &i) && (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// WriteFile takes a 32-bit length, so the data goes out in pieces of at most 1 GiB: 2.5 GiB takes
// at least three calls. Each round moves on by n, what was really written, not by the size asked
// for. Empty data makes no call and succeeds.
Error ZapisVsetko(HANDLE h, std::string_view data, const std::string& cesta) {
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD kus = static_cast<DWORD>(std::min<size_t>(data.size(), DWORD{1} << 30));
    if (!::WriteFile(h, data.data(), kus, &n, nullptr)) return ChybaVolania("write", cesta, ::GetLastError());
    data.remove_prefix(n);
  }
  return {};
}

// Only files on a disk are taken: a pipe, a console or a device (NUL, COM1) would block
// or never end. On a refusal the handle is closed.
Error Preber(HANDLE h, const std::string& cesta, bool aj_priecinok) {
  Error e;
  // On success the handle stays open and belongs to the caller. The folder query is made only when
  // folders are not wanted.
  if (::GetFileType(h) != FILE_TYPE_DISK || (!aj_priecinok && JeAdresar(h))) e = Errorf("open %s: nie je to súbor", cesta);
  if (e) ::CloseHandle(h);
  return e;
}

}  // namespace

Vysledok<Subor> Subor::Otvor(const std::string& cesta, DruhSuboru druh) {
  if (Error e = OverCestu("open", cesta)) return Zle(e);
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, to be refused or to fail its reads as on Linux.
  HANDLE h = ::CreateFileW(win::Siroky(cesta).c_str(), GENERIC_READ, kZdielanie, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Zle(ChybaVolania("open", cesta, ::GetLastError()));
  if (Error e = Preber(h, cesta, druh == DruhSuboru::SuborAleboPriecinok)) return Zle(e);
  BY_HANDLE_FILE_INFORMATION i{};
  if (!::GetFileInformationByHandle(h, &i)) {
    // The error is built before CloseHandle, which may replace the last error code.
    Error e = ChybaVolania("stat", cesta, ::GetLastError());
    ::CloseHandle(h);
    return Zle(e);
  }
  // Size and time are taken once, at the open; AktualnaVelkost asks the system again. The size
  // comes in two halves: high 1 and low 5 make 4294967301. A folder counts as 0.
  const int64_t velkost = (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                              ? 0
                              : static_cast<int64_t>((uint64_t{i.nFileSizeHigh} << 32) | i.nFileSizeLow);
  return Subor(win::NaCislo(h), cesta, velkost, ZFiletime(i.ftLastWriteTime));
}

// The source is left with -1, so its destructor closes nothing and each handle has one owner.
Subor::Subor(Subor&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), cesta_(std::move(o.cesta_)), velkost_(o.velkost_), zmena_(o.zmena_) {}

Subor& Subor::operator=(Subor&& o) noexcept {
  // Without this check a self-assignment would close the handle and then keep its dead number.
  if (this != &o) {
    if (fd_ != -1) ::CloseHandle(win::ZCisla(fd_));
    fd_ = std::exchange(o.fd_, -1);
    cesta_ = std::move(o.cesta_);
    velkost_ = o.velkost_;
    zmena_ = o.zmena_;
  }
  return *this;
}

Subor::~Subor() {
  if (fd_ != -1) ::CloseHandle(win::ZCisla(fd_));
}

bool OtvorenySuborSaDaPremenovat() { return false; }

Vysledok<IdentitaSuboru> ZistiIdentitu(const std::string& cesta) {
  if (Error e = OverCestu("stat", cesta)) return Zle(e);
  // Access 0 asks for no right to read the content, only enough to query the file, and the backup
  // flag lets folders open too.
  HANDLE h = ::CreateFileW(win::Siroky(cesta).c_str(), 0, kZdielanie, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Zle(ChybaVolania("stat", cesta, ::GetLastError()));
  BY_HANDLE_FILE_INFORMATION i{};
  const bool ok = ::GetFileInformationByHandle(h, &i);
  const DWORD kod = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return Zle(ChybaVolania("stat", cesta, kod));
  // Volume serial and file index together name the file itself, so two hard links to one file give
  // equal identities.
  return IdentitaSuboru{i.dwVolumeSerialNumber, (uint64_t{i.nFileIndexHigh} << 32) | i.nFileIndexLow};
}

Vysledok<int64_t> Subor::AktualnaVelkost() const {
  LARGE_INTEGER v{};
  if (!::GetFileSizeEx(win::ZCisla(fd_), &v)) return Zle(ChybaVolania("stat", cesta_, ::GetLastError()));
  return static_cast<int64_t>(v.QuadPart);
}

// Loops until buf is full or the file ends, so a count below buf.size() means the end was reached.
// With a 10-byte file, offset 8 and a 4-byte buffer, the first read gives 2 bytes, the next one at
// 10 meets the end, and the result is 2. An offset past the end gives 0, not an error.
Vysledok<size_t> Subor::CitajNa(std::span<char> buf, int64_t off) const {
  if (off < 0) return Zle(Errorf("readat %s: negative offset", cesta_));
  HANDLE h = win::ZCisla(fd_);
  size_t mam = 0;
  while (mam < buf.size()) {
    const uint64_t pozicia = static_cast<uint64_t>(off) + mam;
    OVERLAPPED o{};
    // The 64-bit position is split into halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
    o.Offset = static_cast<DWORD>(pozicia);
    o.OffsetHigh = static_cast<DWORD>(pozicia >> 32);
    DWORD n = 0;
    const DWORD kus = static_cast<DWORD>(std::min<size_t>(buf.size() - mam, DWORD{1} << 30));
    if (!::ReadFile(h, buf.data() + mam, kus, &n, &o)) {
      DWORD e = ::GetLastError();
      if (e == ERROR_HANDLE_EOF) break;
      // The folder check runs only after a failed read, so good reads don't pay for it. The code
      // was saved in e first because JeAdresar makes a system call of its own.
      if (JeAdresar(h)) return Zle(Errorf("read %s: %s", cesta_, TextChyby(EISDIR)));
      return Zle(ChybaVolania("read", cesta_, e));
    }
    if (n == 0) break;
    mam += n;
  }
  return mam;
}

// Reads once from the handle's own file position, which moves on with each call, so a short count
// is normal. For a non-empty buffer 0 means the end; a pipe whose writer has closed counts as
// ended too.
Vysledok<size_t> Subor::Citaj(std::span<char> buf) {
  HANDLE h = win::ZCisla(fd_);
  DWORD n = 0;
  const DWORD kus = static_cast<DWORD>(std::min<size_t>(buf.size(), DWORD{1} << 30));
  if (!::ReadFile(h, buf.data(), kus, &n, nullptr)) {
    DWORD e = ::GetLastError();
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) return size_t{0};
    if (JeAdresar(h)) return Zle(Errorf("read %s: %s", cesta_, TextChyby(EISDIR)));
    return Zle(ChybaVolania("read", cesta_, e));
  }
  return static_cast<size_t>(n);
}

Vysledok<NovySubor> NovySubor::Vytvor(std::string ciel, const Moznosti& m) {
  if (Error e = OverCestu("open", ciel + m.pripona)) return Zle(e);
  if (!m.jedinecne) {
    std::string docasna = ciel + m.pripona;
    const std::wstring w = win::Siroky(docasna);
    // Something that is not a plain file at this name (a folder, a device) is left alone.
    if (DWORD a = ::GetFileAttributesW(w.c_str()); a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
      return Zle(Errorf("open %s: %s", docasna, TextChyby(EISDIR)));
    }
    // CREATE_ALWAYS empties a leftover file, so old content longer than the new leaves no tail.
    // Devices pass the attribute check above and are refused by Preber after the open.
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, kZdielanie, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Zle(ChybaVolania("open", docasna, ::GetLastError()));
    if (Error e = Preber(h, docasna, false)) return Zle(e);
    return NovySubor(win::NaCislo(h), std::move(ciel), std::move(docasna));
  }
  std::string docasna;
  // CREATE_NEW fails when the name is taken, so two writers can't get one file. Only that failure
  // draws another number; other errors return at once. For "app.gvc", number 123 and ".part" the
  // name is "app.gvc.123.part".
  for (int pokus = 0; pokus < 10000; ++pokus) {
    uint32_t cislo = 0;
    if (Error e = NahodneBajty({reinterpret_cast<unsigned char*>(&cislo), sizeof cislo})) return Zle(e);
    docasna = ciel + "." + std::to_string(cislo) + m.pripona;
    HANDLE h = ::CreateFileW(win::Siroky(docasna).c_str(), GENERIC_READ | GENERIC_WRITE, kZdielanie, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return NovySubor(win::NaCislo(h), std::move(ciel), std::move(docasna));
    if (DWORD e = ::GetLastError(); e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) {
      return Zle(ChybaVolania("open", docasna, e));
    }
  }
  return Zle(Errorf("open %s: %s", docasna, TextChyby(EEXIST)));
}

// Holds only the name: fd_ is -1, so Zapis fails with EBADF and the caller creates the file
// itself. The result of the deletion is ignored, since usually no leftover exists.
Vysledok<NovySubor> NovySubor::Rezervuj(std::string ciel, const Moznosti& m) {
  std::string docasna = ciel + m.pripona;
  if (Error e = OverCestu("open", docasna)) return Zle(e);
  ::DeleteFileW(win::Siroky(docasna).c_str());
  return NovySubor(-1, std::move(ciel), std::move(docasna));
}

// docasna_ is exchanged for an empty string because a moved-from string has unspecified content,
// and the source's destructor would delete the file if any name remained.
NovySubor::NovySubor(NovySubor&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), ciel_(std::move(o.ciel_)), docasna_(std::exchange(o.docasna_, std::string())) {}

NovySubor::~NovySubor() {
  // The handle is closed first, so that the deletion can take the name away at once instead of
  // waiting for this handle.
  if (fd_ != -1) ::CloseHandle(win::ZCisla(fd_));
  if (!docasna_.empty()) ::DeleteFileW(win::Siroky(docasna_).c_str());
}

Error NovySubor::Zapis(std::string_view data) {
  if (fd_ == -1) return Errorf("write %s: %s", docasna_, TextChyby(EBADF));
  return ZapisVsetko(win::ZCisla(fd_), data, docasna_);
}

Error NovySubor::Zavri() {
  if (fd_ == -1) return {};
  // fd_ becomes -1 before the result is known, so a failed close is not tried again by the
  // destructor. A second Zavri returns success.
  if (!::CloseHandle(win::ZCisla(std::exchange(fd_, -1)))) return ChybaVolania("close", docasna_, ::GetLastError());
  return {};
}

Error ZapisSubor(const std::string& cesta, std::string_view data, unsigned prava) {
  if (Error e = OverCestu("open", cesta)) return e;
  // As Go's os.WriteFile: a file made without the owner's write bit is read-only.
  const DWORD atributy = (prava & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // Writes in place, without a temporary name. OPEN_ALWAYS keeps an existing file and its
  // attributes; atributy applies only to a new one, and a read-only file can still be written
  // through the handle that created it.
  HANDLE h = ::CreateFileW(win::Siroky(cesta).c_str(), GENERIC_WRITE, kZdielanie, nullptr, OPEN_ALWAYS, atributy,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return ChybaVolania("open", cesta, ::GetLastError());
  // The position is still 0 here, so this cuts the old content to nothing. Anything not on a disk
  // has no length to cut and is skipped.
  if (::GetFileType(h) == FILE_TYPE_DISK && !::SetEndOfFile(h)) {
    Error e = ChybaVolania("truncate", cesta, ::GetLastError());
    ::CloseHandle(h);
    return e;
  }
  if (Error e = ZapisVsetko(h, data, cesta)) {
    ::CloseHandle(h);
    return e;
  }
  if (!::CloseHandle(h)) return ChybaVolania("close", cesta, ::GetLastError());
  return {};
}

std::FILE* OtvorStdio(const std::string& cesta, const char* rezim) {
  if (!JePlatnaCesta(cesta)) {
    errno = EINVAL;
    return nullptr;
  }
  // fopen takes the ANSI code page; the wide open takes every name.
  return ::_wfopen(win::Siroky(cesta).c_str(), win::Siroky(rezim).c_str());
}

Error Premenuj(const std::string& z, const std::string& na) {
  // %q quotes the paths, so a NUL shows up in the message, and %w lets callers recognise
  // ErrNeplatnaCesta with Is.
  if (!JePlatnaCesta(z) || !JePlatnaCesta(na)) return Errorf("rename %q %q: %w", z, na, ErrNeplatnaCesta);
  // Write-through returns only once the move is on the disk. Copying is not allowed by the flags,
  // so a move to another volume fails.
  if (!::MoveFileExW(win::Siroky(z).c_str(), win::Siroky(na).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Errorf("rename %s %s: %s", z, na, win::TextChybyWin(::GetLastError()));
  }
  return {};
}

}  // namespace zaklad

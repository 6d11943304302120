// The system's error texts on Windows, and the UTF-8 conversions the Windows files share.

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_windows.hpp"

namespace zaklad {

namespace {

// Files and the standard streams in binary mode, as on Linux: a "\n" written is one byte,
// whatever opens the file (the C runtime, iostreams). Set before main; every program that
// links this library keeps this file (the linker is told to need gv_binarne_prudy).
const bool kBinarne = [] {
  // _fmode sets the default for files opened later. The three standard descriptors are open
  // already, so each is switched on its own.
  _fmode = _O_BINARY;
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
  // The value itself says nothing; it lets the lambda run as the initialiser of a namespace-scope
  // constant.
  return true;
}();

// Go's syscall texts for the C library's error numbers the program meets; the C
// library's own are used for the rest.
const char* TextErrno(int cislo) {
  switch (cislo) {
    case ENOENT: return "no such file or directory";
    case EACCES: return "permission denied";
    case EEXIST: return "file exists";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case ENOSPC: return "no space left on device";
    case ENOMEM: return "cannot allocate memory";
    case EINVAL: return "invalid argument";
    case EBADF: return "bad file descriptor";
    case EPIPE: return "broken pipe";
    case ENAMETOOLONG: return "file name too long";
    case ENOTEMPTY: return "directory not empty";
    case EIO: return "input/output error";
    case EAGAIN: return "resource temporarily unavailable";
    case EINTR: return "interrupted system call";
    case EMFILE: return "too many open files";
    case EXDEV: return "invalid cross-device link";
    case EROFS: return "read-only file system";
    case EBUSY: return "device or resource busy";
    case ETIMEDOUT: return "connection timed out";
    case ECONNREFUSED: return "connection refused";
    case ECONNRESET: return "connection reset by peer";
    case EADDRINUSE: return "address already in use";
    case EADDRNOTAVAIL: return "cannot assign requested address";
    case EAFNOSUPPORT: return "address family not supported by protocol";
    case ENOTCONN: return "transport endpoint is not connected";
    case ENOTSOCK: return "socket operation on non-socket";
    // nullptr sends TextChyby on to the C library's text.
    default: return nullptr;
  }
}

}  // namespace

// extern "C" keeps the symbol unmangled, so a linker option can name it. Returning the address
// ties kBinarne to that symbol.
extern "C" const bool* gv_binarne_prudy() { return &kBinarne; }

// Tries the fixed table first and then the C library, whose first letter is lowered to match the
// table's style. TextChybyWin relies on this for the codes it maps to errno values.
std::string TextChyby(int cislo) {
  if (const char* t = TextErrno(cislo)) return t;
  char buf[128] = {};
  // Nonzero means that no text was obtained, so the number is shown instead.
  if (::strerror_s(buf, sizeof buf, cislo) != 0) return "errno " + std::to_string(cislo);
  std::string s = buf;
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

namespace win {

// UTF-8 to UTF-16 in two calls: the first, without a buffer, returns the length needed, and the
// second fills a string of that length. The explicit input size means no terminator is counted or
// written, so the result holds the text alone.
std::wstring Siroky(std::string_view s) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The reverse of Siroky, with the same two calls and the same special case for empty text.
std::string Uzky(std::wstring_view w) {
  if (w.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Folds Win32 and Winsock codes into errno values so that both platforms word an error alike:
// ERROR_PATH_NOT_FOUND reads "no such file or directory". Codes outside the switch get the
// system's own message, trimmed and lowered to the same style.
std::string TextChybyWin(unsigned long kod) {
  switch (kod) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_MOD_NOT_FOUND:
      return TextChyby(ENOENT);
    case ERROR_ACCESS_DENIED:
    // A file held open or locked by another process therefore reads "permission denied".
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return TextChyby(EACCES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return TextChyby(EEXIST);
    case ERROR_DIRECTORY: return TextChyby(ENOTDIR);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return TextChyby(ENOSPC);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return TextChyby(ENOMEM);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return TextChyby(EPIPE);
    case ERROR_INVALID_HANDLE: return TextChyby(EBADF);
    case ERROR_INVALID_PARAMETER: return TextChyby(EINVAL);
    case ERROR_DIR_NOT_EMPTY: return TextChyby(ENOTEMPTY);
    case ERROR_FILENAME_EXCED_RANGE: return TextChyby(ENAMETOOLONG);
    case ERROR_NOT_SAME_DEVICE: return TextChyby(EXDEV);
    case ERROR_WRITE_PROTECT: return TextChyby(EROFS);
    case WSAEADDRINUSE: return TextChyby(EADDRINUSE);
    case WSAEADDRNOTAVAIL: return TextChyby(EADDRNOTAVAIL);
    case WSAECONNREFUSED: return TextChyby(ECONNREFUSED);
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return TextChyby(ECONNRESET);
    case WSAETIMEDOUT: return TextChyby(ETIMEDOUT);
    case WSAEAFNOSUPPORT: return TextChyby(EAFNOSUPPORT);
    case WSAENOTCONN: return TextChyby(ENOTCONN);
    case WSAENOTSOCK: return TextChyby(ENOTSOCK);
    case WSAEWOULDBLOCK: return TextChyby(EAGAIN);
    case WSAEINTR: return TextChyby(EINTR);
    case WSAEMFILE: return TextChyby(EMFILE);
    case WSAESHUTDOWN: return TextChyby(EPIPE);
    default: break;
  }
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buf, which is why
  // a pointer to the pointer is cast to the buffer type. IGNORE_INSERTS leaves placeholders such
  // as %1 as they stand, since no arguments are passed for them.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, kod, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  // n is the length without the terminator, and 0 when no message was found.
  std::string s = n ? Uzky(std::wstring_view(buf, n)) : "";
  // The system allocated this buffer, so LocalFree has to release it, after Uzky has made its
  // copy.
  if (buf) ::LocalFree(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
  // Covers both a code without a message and a message that trimming emptied; it also makes s[0]
  // below valid.
  if (s.empty()) return "winapi error #" + std::to_string(kod);
  if (s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// An environment variable as UTF-8. One that is unset and one that is set to nothing both come
// back as the empty string.
std::string Premenna(const wchar_t* meno) {
  DWORD n = ::GetEnvironmentVariableW(meno, nullptr, 0);
  if (n == 0) return {};
  std::wstring w(n, L'\0');
  // The two calls count differently: without a buffer the size includes the terminating NUL, on
  // success the length does not. For the value "abc" n is 4 and then 3, and the resize drops the
  // NUL.
  n = ::GetEnvironmentVariableW(meno, w.data(), n);
  w.resize(n);
  return Uzky(w);
}

}  // namespace win

}  // namespace zaklad

/* The few POSIX C library calls the portable code and its tests use that MinGW's C
   runtime lacks, on top of the runtime's own; included before every file of the Windows
   build (cmake/gv.cmake). Nothing here reaches the operating system beyond the C runtime. */
#ifndef GV_WINDOWS_POSIX_H
#define GV_WINDOWS_POSIX_H

#include <errno.h>
#include <direct.h>
#include <io.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef __cplusplus
extern "C++" {
#endif

static inline int setenv(const char* meno, const char* hodnota, int prepis) {
  if (!prepis && getenv(meno)) return 0;
  return _putenv_s(meno, hodnota) == 0 ? 0 : -1;
}

static inline int unsetenv(const char* meno) { return _putenv_s(meno, "") == 0 ? 0 : -1; }

static inline struct tm* gmtime_r(const time_t* t, struct tm* out) { return gmtime_s(out, t) == 0 ? out : NULL; }

static inline struct tm* localtime_r(const time_t* t, struct tm* out) { return localtime_s(out, t) == 0 ? out : NULL; }

/* Replaces the trailing XXXXXX and makes the folder. */
static inline char* mkdtemp(char* vzor) {
  size_t n = strlen(vzor);
  if (n < 6 || strcmp(vzor + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return NULL;
  }
  for (int pokus = 0; pokus < 100; ++pokus) {
    memcpy(vzor + n - 6, "XXXXXX", 6);
    if (_mktemp_s(vzor, n + 1) != 0) return NULL;
    if (_mkdir(vzor) == 0) return vzor;
    if (errno != EEXIST) return NULL;
  }
  return NULL;
}

/* The pipe signal does not exist on Windows; ignoring it is then a no-op. */
#ifndef SIGPIPE
#define SIGPIPE 13
#endif

/* fnmatch with *, ? and [...] (with ! or ^ and ranges); FNM_PATHNAME keeps / out of
   wildcards. */
#define FNM_NOMATCH 1
#define FNM_PATHNAME 1
static inline int gv_fnmatch_trieda(const char** p, char c) {
  const char* s = *p + 1;
  int zaporna = (*s == '!' || *s == '^');
  if (zaporna) ++s;
  int zhoda = 0;
  int prvy = 1;
  while (*s && (prvy || *s != ']')) {
    prvy = 0;
    char od = *s++;
    if (*s == '-' && s[1] && s[1] != ']') {
      char po = s[1];
      s += 2;
      if (c >= od && c <= po) zhoda = 1;
    } else if (c == od) {
      zhoda = 1;
    }
  }
  if (*s != ']') return -1; /* no closing bracket: the [ is literal */
  *p = s + 1;
  return zhoda != zaporna;
}
static inline int fnmatch(const char* vzor, const char* text, int priznaky) {
  const char* p = vzor;
  const char* t = text;
  const char* hviezda = NULL;
  const char* od = NULL;
  while (*t) {
    if (*p == '*') {
      while (*p == '*') ++p;
      hviezda = p;
      od = t;
      continue;
    }
    if (*p == '?' && !((priznaky & FNM_PATHNAME) && *t == '/')) {
      ++p;
      ++t;
      continue;
    }
    if (*p == '[') {
      const char* q = p;
      int z = ((priznaky & FNM_PATHNAME) && *t == '/') ? 0 : gv_fnmatch_trieda(&q, *t);
      if (z == 1) {
        p = q;
        ++t;
        continue;
      }
      if (z == -1 && *t == '[') {
        ++p;
        ++t;
        continue;
      }
    } else if (*p && *p == *t) {
      ++p;
      ++t;
      continue;
    }
    if (hviezda && !((priznaky & FNM_PATHNAME) && *od == '/')) {
      p = hviezda;
      t = ++od;
      continue;
    }
    return FNM_NOMATCH;
  }
  while (*p == '*') ++p;
  return *p ? FNM_NOMATCH : 0;
}

#ifdef __cplusplus
}
#endif

#endif

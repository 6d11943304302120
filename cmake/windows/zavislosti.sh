#!/usr/bin/env bash
# Builds the Windows build's libraries into a prefix, static only:
#   zavislosti.sh SOURCES PREFIX TOOLCHAIN
# SOURCES holds the unpacked Debian source packages (zdroje.sh). Each library is built
# once: a stamp in the prefix names what was built, so a second run only checks. The
# header-only libraries come from the host's Debian packages, each through a folder of its
# own in the prefix (never the whole of the host's include folder).
set -euo pipefail
src=$1
prefix=$2
toolchain=$3
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
host=x86_64-w64-mingw32
work=$prefix.build
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$work"

hotove() { [ -f "$prefix/.hotove-$1" ]; }
oznac() { touch "$prefix/.hotove-$1"; }
krok() { echo "build-windows: $*" >&2; }

cmake_kniznica() {  # name source-dir [cmake args...]
  local meno=$1 zdroj=$2
  shift 2
  cmake -S "$zdroj" -B "$work/$meno" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$work/$meno.log"
  cmake --build "$work/$meno" -j "$jobs" >>"$work/$meno.log"
  cmake --install "$work/$meno" >>"$work/$meno.log"
}

# --- header-only: Boost, nlohmann/json, {fmt} (used header-only), xxHash (inlined) ---
postav_hlavicky() {
  krok "header-only libraries"
  for h in boost nlohmann fmt xxhash.h; do
    rm -rf "$prefix/include/$h"
    cp -a "/usr/include/$h" "$prefix/include/$h"
  done
  mkdir -p "$prefix/lib/cmake/fmt" "$prefix/share/cmake/nlohmann_json"
  cat >"$prefix/lib/cmake/fmt/fmt-config.cmake" <<'X'
set(fmt_VERSION 9.1.0)
if(NOT TARGET fmt::fmt)
  add_library(fmt::fmt INTERFACE IMPORTED)
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
X
  printf 'set(PACKAGE_VERSION 9.1.0)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n' \
    >"$prefix/lib/cmake/fmt/fmt-config-version.cmake"
  cp /usr/share/cmake/nlohmann_json/*.cmake "$prefix/share/cmake/nlohmann_json/"
  cat >"$prefix/lib/pkgconfig/libxxhash.pc" <<X
prefix=$prefix
Name: libxxhash
Description: xxHash, inlined into each user
Version: 0.8.1
Cflags: -I\${prefix}/include -DXXH_INLINE_ALL
Libs:
X
  oznac hlavicky
}

# --- zstd ---
postav_zstd() {
  krok "zstd"
  cmake_kniznica zstd "$src/libzstd/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=ON
  oznac zstd
}

# --- SQLite: the amalgamation made from the source tree (needs the host's tclsh), compiled
# with the options Debian builds its library with ---
postav_sqlite() {
  krok "sqlite"
  rm -rf "$work/sqlite" && mkdir -p "$work/sqlite"
  (cd "$work/sqlite" && "$src/sqlite3/configure" --disable-tcl >"$work/sqlite.log" && make sqlite3.c >>"$work/sqlite.log")
  volby=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
    -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION
    -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
    -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK
    -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000)
  $host-gcc-posix "${volby[@]}" -c "$work/sqlite/sqlite3.c" -o "$work/sqlite/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  $host-ar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite/sqlite3.o"
  cp "$work/sqlite/sqlite3.h" "$work/sqlite/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
    cp "$work/sqlite/sqlite3.h" "$src/sqlite3/src/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<X
prefix=$prefix
Name: SQLite
Description: SQL database engine
Version: 3.40.1
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lsqlite3
X
  oznac sqlite
}

# --- RE2 (this version needs no Abseil) ---
postav_re2() {
  krok "re2"
  # Debian's source leaves out the generated Unicode tables; they are made as Debian makes
  # them, from its unicode-data package.
  (cd "$src/re2" &&
    perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
    sed "s#^_UNICODE_DIR = .*#_UNICODE_DIR = \"$src/unicode-data/usr/share/unicode\"#" re2/unicode.py >re2/unicode_gv.py &&
    for t in casefold groups; do
      sed 's/^import unicode$/import unicode_gv as unicode/' re2/make_unicode_$t.py >re2/make_unicode_${t}_gv.py
      (cd re2 && python3 make_unicode_${t}_gv.py >unicode_$t.cc)
    done)
  cmake_kniznica re2 "$src/re2" -DRE2_BUILD_TESTING=OFF
  cat >"$prefix/lib/pkgconfig/re2.pc" <<X
prefix=$prefix
Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: 10.0.0
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lre2
X
  oznac re2
}

# --- OpenSSL: libcrypto (Ed25519 for the release signatures) and libssl (the tests' TLS
# server); no programs, no engines or modules to load ---
postav_openssl() {
  krok "openssl"
  rm -rf "$work/openssl" && cp -a "$src/openssl" "$work/openssl"
  (cd "$work/openssl" &&
    ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
      no-shared no-module no-engine no-tests no-legacy no-dso no-ssl3 no-comp \
      CC=gcc-posix CXX=g++-posix >"$work/openssl.log" &&
    make -j "$jobs" build_libs >>"$work/openssl.log" &&
    make install_dev >>"$work/openssl.log") 2>>"$work/openssl.log"
  oznac openssl
}

# --- libcurl with Schannel: the system's certificates and TLS ---
postav_curl() {
  krok "curl"
  cmake_kniznica curl "$src/curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none -DUSE_WIN32_IDN=OFF
  # The static library's users must say so, or they look for DLL imports.
  sed -i 's|^Cflags: -I${includedir}.*|Cflags: -I${includedir} -DCURL_STATICLIB|' "$prefix/lib/pkgconfig/libcurl.pc"
  oznac curl
}

# --- GoogleTest, from the sources Debian's googletest package installs ---
postav_gtest() {
  krok "googletest"
  cmake_kniznica gtest /usr/src/googletest -Dgtest_force_shared_crt=OFF -DINSTALL_GTEST=ON
  oznac gtest
}

# The header-only step first; the libraries then build side by side, each with its own log
# in the work folder: the long single steps (SQLite's one large file, curl's configuration
# checks) leave the other cores to the rest. The longest start first.
hotove hlavicky || postav_hlavicky
pids=()
mena=()
for meno in sqlite curl openssl re2 zstd gtest; do
  hotove "$meno" && continue
  (postav_"$meno") &
  pids+=($!)
  mena+=("$meno")
done
zlyhalo=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "build-windows: ${mena[$i]} failed; the end of $work/${mena[$i]}.log:" >&2
    tail -n 30 "$work/${mena[$i]}.log" >&2 || true
    zlyhalo=1
  fi
done
[ "$zlyhalo" = 0 ] || exit 1

# Everything here is static: pkg-config's private link flags are the real ones.
for pc in "$prefix"/lib/pkgconfig/*.pc; do
  python3 - "$pc" <<'X'
import re, sys
p = sys.argv[1]
s = open(p).read()
priv = re.search(r'^Libs\.private:(.*)$', s, re.M)
if priv:
    s = re.sub(r'^(Libs:.*)$', lambda m: m.group(1) + ' ' + priv.group(1).strip(), s, count=1, flags=re.M)
    s = re.sub(r'^Libs\.private:.*\n', '', s, flags=re.M)
# The compiler's own run-time libraries are not ours to name: pkg-config users would link
# the DLL import of winpthreads beside its static copy.
def libs(m):
    vynechane = {'-lpthread', '-lmingw32', '-lgcc', '-lmoldname', '-lmingwex'}
    slova = []
    for w in m.group(2).split():
        if w not in vynechane and w not in slova:
            slova.append(w)
    return m.group(1) + ' '.join(slova)
s = re.sub(r'^(Libs:\s*)(.*)$', libs, s, flags=re.M)
open(p, 'w').write(s)
X
done

#!/usr/bin/env bash
# Fetches the pinned Debian source packages of the Windows build's libraries into $1
# (unpacked, with Debian's patches applied), through a source list of our own under $1:
# the system's apt lists and configuration stay as they are. The archive is the one the
# system already uses (its deb entries, read as deb-src).
set -euo pipefail
ciel=$1
shift
balicky=("$@")  # name=version

apt_dir=$ciel/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d"
zoznam=$apt_dir/sources.list.d/zdroje.sources
: >"$zoznam"
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*$/Types: deb-src/' "$f" >>"$zoznam"
  echo >>"$zoznam"
done
if [ -f /etc/apt/sources.list ]; then
  grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' >"$apt_dir/sources.list" || true
fi
[ -f "$apt_dir/sources.list" ] || : >"$apt_dir/sources.list"

apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::State::status=/var/lib/dpkg/status"
  -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)"
)
mkdir -p "$apt_dir/cache/archives/partial"
if [ ! -f "$apt_dir/aktualne" ]; then
  apt-get "${apt_opts[@]}" -q update >&2
  touch "$apt_dir/aktualne"
fi
cd "$ciel"
for b in "${balicky[@]}"; do
  # bin:name=version: a binary package (data, not code), unpacked as it is.
  if [[ $b == bin:* ]]; then
    b=${b#bin:}
    meno=${b%%=*}
    if [ -f "$ciel/.$b" ]; then continue; fi
    mkdir -p "$ciel/stiahnute"
    (cd "$ciel/stiahnute" && apt-get -q download "$b" >&2)
    rm -rf "$ciel/$meno"
    dpkg-deb -x "$ciel/stiahnute/${meno}_${b#*=}_all.deb" "$ciel/$meno"
    touch "$ciel/.$b"
    continue
  fi
  meno=${b%%=*}
  [[ $b == *=* ]] || { echo "zdroje: '$b' names no version (name=version)" >&2; exit 2; }
  if [ -f "$ciel/.$b" ]; then continue; fi
  rm -rf "$ciel/$meno"
  mkdir -p "$ciel/stiahnute"
  (cd "$ciel/stiahnute" && apt-get "${apt_opts[@]}" -q --only-source --download-only source "$b" >&2)
  dsc=$ciel/stiahnute/${meno}_${b#*=}.dsc
  [ -f "$dsc" ] || { echo "zdroje: $b: no $dsc downloaded (is the version still in the archive?)" >&2; exit 1; }
  dpkg-source --no-check -x "$dsc" "$ciel/$meno" >&2
  touch "$ciel/.$b"
done

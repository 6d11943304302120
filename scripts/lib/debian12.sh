# Shared by the scripts that test in a bare Debian 12 chroot (scripts/check-debian12,
# tests/package/test-deb); sourced, not run. The caller sets
#   root     the chroot folder (absolute)
#   suite    the Debian suite
# and defines say(). Sourcing sets the timing and the exit trap: on every exit the processes
# running inside the chroot are ended by their pid, everything mounted by mount_in is
# unmounted (in reverse), after_cleanup runs when the caller defines it, and the time of each
# step (see step) is printed.

# The first deb URI apt is configured with for a suite (deb822 .sources and one-line .list).
apt_uri() {
  local want=$1 f uri
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case $f in
      *.sources)
        uri=$(awk -v want="$want" '
          function flush() {
            if (!found && (" " types " ") ~ / deb / && (" " suites " ") ~ (" " want " ") && enabled != "no" && uri != "") {
              print uri; found = 1
            }
            types = suites = uri = enabled = ""
          }
          /^[ \t]*#/ { next }
          /^[ \t]*$/ { flush(); next }
          {
            key = tolower($1); sub(/:$/, "", key)
            val = $0; sub(/^[^:]*:[ \t]*/, "", val)
            if (key == "types") types = val
            else if (key == "suites") suites = val
            else if (key == "uris") { split(val, u, /[ \t]+/); uri = u[1] }
            else if (key == "enabled") enabled = tolower(val)
          }
          END { flush() }' "$f") ;;
      *)
        uri=$(awk -v want="$want" '
          !found && $1 == "deb" {
            i = 2
            if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
            if ($(i + 1) == want) { print $i; found = 1 }
          }' "$f") ;;
    esac
    if [ -n "$uri" ]; then
      echo "$uri"
      return
    fi
  done
}

# mirror and security: the Debian and Debian security mirrors for $suite; GREVANOR3D_MIRROR
# and GREVANOR3D_MIRROR_SECURITY stand in for those this machine's apt uses.
find_mirrors() {
  mirror=${GREVANOR3D_MIRROR:-$(apt_uri "$suite")}
  security=${GREVANOR3D_MIRROR_SECURITY:-$(apt_uri "$suite-security")}
  [ -n "$mirror" ] || die "no Debian mirror for $suite in /etc/apt/sources.list*: set GREVANOR3D_MIRROR"
  [ -n "$security" ] || die "no Debian security mirror for $suite-security in /etc/apt/sources.list*: set GREVANOR3D_MIRROR_SECURITY"
}

start=$SECONDS
step_name=
step_start=$SECONDS
timings=()
mounted=()
cleanup() {
  local pid i
  # Whatever still runs inside was started by this check: end it by its pid. Never with the
  # whole machine as the chroot.
  [ -n "$root" ] && [ "$root" != / ] || return 0
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || { sleep 1; umount "${mounted[i]}"; } ||
      say "could not unmount ${mounted[i]}"
  done
  mounted=()
}
finish() {
  local status=$?
  cleanup
  if declare -F after_cleanup >/dev/null; then after_cleanup; fi
  if [ "$status" -ne 0 ] && [ -n "$step_name" ]; then step_name="$step_name (failed)"; fi
  step
  if [ ${#timings[@]} -gt 0 ]; then printf '%s\n' "${timings[@]}" >&2; fi
  local t=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then
    say "passed in $((t / 60))m $((t % 60))s"
  else
    say "FAILED after $((t / 60))m $((t % 60))s"
  fi
}
trap finish EXIT
# Stopped from outside, the run failed: the exit status says so to finish.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mounts_under() { findmnt -rn -o TARGET | grep -E "^$root(/|$)" || true; }

# step NAME: the step before ends (its time is noted), NAME begins; "step" alone ends the last.
step() {
  if [ -n "$step_name" ]; then
    timings+=("$(printf '  %-32s %5ds' "$step_name" $((SECONDS - step_start)))")
  fi
  step_name=${1:-}
  step_start=$SECONDS
}

# The apt sources of a fresh debootstrap in $root, and this machine's network setup.
setup_chroot() {
  rm -f "$root/etc/apt/sources.list"
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  # This machine's network setup comes along: its resolver, and the certificate authorities
  # its administrator added (a TLS-inspecting proxy needs them), which the chroot's
  # ca-certificates takes in once it is installed there.
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  fi
  # What the Debian installer writes and a chroot lacks: localhost must resolve without DNS.
  if [ ! -s "$root/etc/hosts" ]; then
    printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
  fi
}

# mount_in PATH ARGS...: mount ARGS on $root/PATH, unmounted again on exit.
mount_in() {
  local target=$root$1; shift
  mount "$@" "$target"
  mounted+=("$target")
}

# What programs in the chroot expect of a running system.
mount_system() {
  mount_in /proc -t proc proc
  mount_in /sys -t sysfs sysfs
  mount_in /dev --bind /dev
  mount --make-rslave "$root/dev"
  mount_in /dev/pts --bind /dev/pts
  # Chromium needs a writable shared memory folder; the chroot gets its own.
  mount_in /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs
}

in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

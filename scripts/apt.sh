# shellcheck shell=bash
# apt-get for the set-up scripts (sourced by scripts/setup.sh and
# scripts/windows-openssl.sh): as root, through sudo when needed, without
# questions, its output on standard error. While another apt or dpkg holds
# apt's lock (an unattended upgrade on a fresh machine) it waits and tries
# again, up to ten minutes; any other failure ends it at once.
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

apt_get() {
  local err rc
  err=$(mktemp)
  for _ in $(seq 60); do
    rc=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >&2 2>"$err" || rc=$?
    cat "$err" >&2
    if [ "$rc" = 0 ] || ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$err"; then
      rm -f "$err"
      return "$rc"
    fi
    echo "setup: another apt or dpkg holds the lock; trying again in 10 s" >&2
    sleep 10
  done
  rm -f "$err"
  return 1
}

# Installing Debian packages for scripts/install-deps and scripts/run
# (sourced, not run).

# missing_packages PKG...: prints, one a line, those not installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# install_packages WHAT PKG...: installs PKG... with apt-get, as root
# directly, otherwise through sudo. Returns 0 when they are installed; 1
# when apt-get failed (its output shown); 2 when this user can do neither:
# then one message says what needs the packages and the command root must run.
install_packages() {
  local what=$1; shift
  local as=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      cat >&2 <<MSG
$what needs the Debian packages: $*
This user is not root and has no sudo. Ask root to run:
  apt-get install -y --no-install-recommends $*
MSG
      return 2
    fi
    as=(sudo)
  fi
  echo "installing: $*"
  local log
  log=$(mktemp)
  if ! { "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
         "${as[@]}" env DEBIAN_FRONTEND=noninteractive \
           apt-get install -y -qq --no-install-recommends "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

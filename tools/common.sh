# Shared by test.sh and run.sh: install what the build needs, configure, build.

QV_PACKAGES=(cmake ninja-build g++ pkg-config zlib1g-dev qt6-base-dev libgtest-dev libgmock-dev
             libbenchmark-dev libpam0g-dev libssl-dev clang libclang-rt-14-dev
             libdbd-xbase-perl libsqlite3-dev libdeflate-dev rapidjson-dev ccache xvfb x11-utils
             fonts-dejavu-core poppler-utils desktop-file-utils lintian)

qv_install_packages() {
  local missing=()
  for p in "${QV_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (run as root to install): ${missing[*]}" >&2
    return 0
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
}

QV_ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QV_JOBS="${QV_JOBS:-$(nproc)}"
# ccache (when installed) hashes paths below the source root relatively, so a
# fresh clone in another directory reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$QV_ROOT_DIR}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

# qv_build DIR [cmake args...]
qv_build() {
  local dir="$1"; shift
  cmake -S "$QV_ROOT_DIR" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$QV_JOBS"
}

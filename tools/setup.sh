#!/usr/bin/env bash
# Installs what building and testing Kettlewick needs, where it is missing (Debian).
#   tools/setup.sh          compilers, CMake, GoogleTest, Google Benchmark, 32-bit toolchain,
#                           CLI11 and nlohmann-json (for kettlewick-stats), chromium and a
#                           font (the test that opens the HTML report in a headless browser,
#                           the screenshot of tools/make-screenshot.sh), pkgconf, dpkg-dev
#                           and lintian (the tests that build on the installed library and
#                           build and check the Debian packages), for the Python module
#                           Debian's python3 with its headers, pybind11, setuptools, venv
#                           and pip, pandas, Dask and pytest, Emscripten, Node and npm
#                           (the WebAssembly build, the page and their tests, with
#                           web/package-lock.json's packages), SQLite, libpq and libcrypto
#                           (the archive) with PostgreSQL for its tests, and qemu-user where this
#                           machine cannot run 32-bit programs
#   tools/setup.sh --fuzz   also clang and its libFuzzer runtime
set -euo pipefail

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
updated=no

# Installs the packages that are not installed yet; extra arguments go to apt-get install.
install_missing() {
    local missing=() package
    for package in "$@"; do
        [[ $package == -* ]] && continue
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0
    echo "Installing: ${missing[*]}"
    if [[ $updated == no ]]; then
        "${sudo_cmd[@]}" apt-get update -qq
        updated=yes
    fi
    local options=()
    for package in "$@"; do [[ $package == -* ]] && options+=("$package"); done
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${options[@]}" \
        "${missing[@]}" >/dev/null
}

packages=(cmake make g++ g++-multilib libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          chromium fonts-dejavu-core)
packages+=(pkgconf dpkg-dev lintian)
# The archive of kettlewick-stats: SQLite, libpq for a PostgreSQL server, libcrypto for the
# demos' SHA-256; the tests start a throw-away PostgreSQL server with pg_virtualenv.
packages+=(libsqlite3-dev libpq-dev libssl-dev postgresql postgresql-common)
# The site of kettlewick-stats serve: Debian's cpp-httplib, and nginx in front of it in the
# tests.
packages+=(libcpp-httplib-dev nginx)
packages+=(python3 python3-dev pybind11-dev python3-pybind11 python3-setuptools python3-wheel
           python3-venv python3-pip python3-pandas python3-dask python3-distributed python3-pytest)
packages+=(emscripten node-acorn)
# Node and npm may come from elsewhere than Debian (a node that brings its own npm).
command -v node >/dev/null || packages+=(nodejs)
if [[ "${1:-}" == "--fuzz" ]]; then
    packages+=(clang libclang-rt-14-dev)
fi
install_missing "${packages[@]}"
command -v npm >/dev/null || install_missing npm

# The test of the page drives chromium with the packages pinned in web/package-lock.json.
web=$(cd "$(dirname "$0")/../web" && pwd)
if ! node -e 'const web = process.argv[1], lock = require(web + "/package-lock.json").packages;
              for (const [path, entry] of Object.entries(lock)) {
                  if (path && require(web + "/" + path + "/package.json").version !== entry.version)
                      process.exit(1);
              }' "$web" 2>/dev/null; then
    npm ci --prefix "$web" --no-audit --no-fund
fi

# The tests run kettlewick32. Where the kernel cannot start 32-bit x86 programs (no IA-32
# emulation), they run it through qemu-i386, as the build finds when it is configured.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'int main() { return 0; }' >"$probe_dir/probe.cpp"
if ! g++ -m32 -o "$probe_dir/probe32" "$probe_dir/probe.cpp" 2>/dev/null; then
    echo "setup: g++ -m32 cannot build a program; the 32-bit toolchain is broken" >&2
    exit 1
fi
if ! "$probe_dir/probe32" 2>/dev/null; then
    echo "This machine cannot start 32-bit programs: the tests will run kettlewick32 under qemu-i386."
    # Without the recommended binfmt registration: the tests call qemu-i386 by name.
    install_missing --no-install-recommends qemu-user
fi

#!/usr/bin/env bash
# Installs what building and testing Kettlewick needs, where it is missing (Debian).
#   tools/setup.sh          compilers, CMake, GoogleTest, Google Benchmark, 32-bit toolchain,
#                           CLI11 and nlohmann-json (for kettlewick-stats)
#   tools/setup.sh --fuzz   also clang and its libFuzzer runtime
set -euo pipefail

packages=(cmake make g++ g++-multilib libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev)
if [[ "${1:-}" == "--fuzz" ]]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

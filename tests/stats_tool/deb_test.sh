#!/usr/bin/env bash
# Builds the Debian packages of a build with cpack into a temporary folder, checks what
# each holds, and runs lintian on them: any error (E:) or hardening note fails; warnings and
# other notes are shown.
#   deb_test.sh BUILD_DIR HARDENED FORTIFIED
# HARDENED is 1 where the build has KW_HARDENING, FORTIFIED 1 where it also has
# _FORTIFY_SOURCE (not with the sanitizers or unoptimised).
set -euo pipefail
build=$1
hardened=$2
fortified=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

fail() { echo "deb test: $*" >&2; exit 1; }
command -v lintian >/dev/null || fail "lintian is not installed (tools/setup.sh installs it)"

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
    { cat "$out/cpack.log" >&2; fail "cpack failed"; }

# package: files it must hold (patterns of `dpkg-deb -c` paths)
declare -A holds=(
    [kettlewick]="usr/bin/kettlewick usr/bin/kettlewick-stats
                  usr/share/man/man1/kettlewick.1.gz usr/share/man/man1/kettlewick-stats.1.gz"
    [libkettlewick-dev]="usr/include/kettlewick.h usr/lib/*/libkettlewick.a
                         usr/lib/*/cmake/kettlewick/kettlewickConfig.cmake
                         usr/lib/*/pkgconfig/kettlewick.pc"
)
[[ -x "$build/kettlewick32" ]] &&
    holds[kettlewick]+=" usr/bin/kettlewick32 usr/share/man/man1/kettlewick32.1.gz"
# The Python module's package, where the build has the module.
compgen -G "$build/python/kettlewick/_kettlewick*.so" >/dev/null &&
    holds[python3-kettlewick]="usr/lib/python3/dist-packages/kettlewick/__init__.py
                               usr/lib/python3/dist-packages/kettlewick/_kettlewick*.so
                               usr/lib/python3/dist-packages/kettlewick/py.typed"

debs=()
for package in "${!holds[@]}"; do
    deb=$(find "$out" -maxdepth 1 -name "${package}_*.deb")
    [[ -n $deb ]] || fail "no package $package"
    debs+=("$deb")
    [[ $(dpkg-deb -f "$deb" Version) =~ ^[0-9.]+-[0-9]+$ ]] ||
        fail "$package: version $(dpkg-deb -f "$deb" Version) has no Debian revision"
    paths=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||')
    for pattern in ${holds[$package]} "usr/share/doc/$package/copyright" \
                   "usr/share/doc/$package/changelog.Debian.gz"; do
        grep -qx "$(sed 's/\*/[^\/]*/g' <<<"$pattern")" <<<"$paths" ||
            fail "$package does not hold $pattern"
    done
    outside=$(grep -v -e '^usr/$' -e '^usr/\(bin\|include\|lib\|share\)/' <<<"$paths" || true)
    [[ -z $outside ]] || fail "$package has files outside /usr/{bin,include,lib,share}: $outside"
done

# kettlewick.pc is written by the install: in the package it names /usr.
dpkg-deb --fsys-tarfile "$(find "$out" -maxdepth 1 -name 'libkettlewick-dev_*.deb')" |
    tar -xOf - --wildcards './usr/lib/*/pkgconfig/kettlewick.pc' | grep -qx 'prefix=/usr' ||
    fail "kettlewick.pc in the package does not say prefix=/usr"

# lintian refuses nothing for running as root, but says so on standard error. Its
# hardening tags are only notes (I:), shown with --display-info; a build with KW_HARDENING
# (cmake/KettlewickFlags.cmake) must have none, but for unchecked libc calls where it
# leaves _FORTIFY_SOURCE out.
lintian --display-info --fail-on error "${debs[@]}" >"$out/lintian.log" \
    2> >(grep -v 'root privileges' >&2) || { cat "$out/lintian.log"; fail "lintian reports errors"; }
cat "$out/lintian.log"
unhardened=$(grep '^.: [^ ]*: hardening-' "$out/lintian.log" || true)
[[ $fortified == 1 ]] || unhardened=$(grep -v ': hardening-no-fortify-functions ' <<<"$unhardened" || true)
[[ $hardened == 0 || -z $unhardened ]] ||
    fail "lintian finds programs built without the hardening flags"
echo "built and checked: ${debs[*]##*/}"

#!/usr/bin/env bash
# Installs the packages that the builds and the tests need (Debian, apt-get).
# Usage: install-deps.sh [--native] [--check]
# --native: only what the native build needs (no Windows build, no Wine).
# --check installs nothing and needs no root: it names what is missing and
# fails when anything is. Otherwise the missing packages are installed, with
# sudo when not root.
set -euo pipefail

native_only=no check_only=no
for option in "$@"; do
  case $option in
    --native) native_only=yes ;;
    --check) check_only=yes ;;
    *) echo "usage: install-deps.sh [--native] [--check]" >&2; exit 2 ;;
  esac
done

# CLI11 is the runner's option parser (header-only, also in the Windows build);
# gfortran, its Windows cross compiler, python3 and pkgconf are for the hosts
# of other languages and the installed-tree test, python3's pip, setuptools and
# wheel for installing the Python package offline; clang and its runtimes for
# the fuzz targets; locales for the sources of the German locale that the
# locale test generates when the machine has none; clang-tidy and clang-format
# for tools/lint.sh and tools/format.sh; libopm-simulators-bin the reservoir
# simulator flow that hosts the reservoir example and its test (its embedded
# Python is all the example uses, so no other of its packages); a single-node
# Slurm (slurmctld, slurmd, slurm-client, munge) for the ensemble's test on a
# real scheduler (tools/slurm.sh) and chromium for the test of its report; zlib
# for the recordings, natively and for the Windows cross build (linked
# statically).
packages=(cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev libcli11-dev locales
          g++-mingw-w64-i686 wine wine32:i386 gfortran gfortran-mingw-w64-i686 python3 python3-pip
          python3-setuptools python3-wheel pkgconf clang libclang-rt-dev clang-tidy clang-format
          libopm-simulators-bin slurmctld slurmd slurm-client munge chromium zlib1g-dev libz-mingw-w64-dev)
if [ "$native_only" = yes ]; then
  packages=(cmake ninja-build g++ googletest libgtest-dev libcli11-dev locales python3 libopm-simulators-bin
            zlib1g-dev)
fi

if ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install-deps.sh knows Debian's packages only; needed: ${packages[*]}" >&2
  exit 1
fi

has_i386=yes
[ "$native_only" = yes ] || dpkg --print-foreign-architectures | grep -qx i386 || has_i386=no
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ "$check_only" = yes ]; then
  [ "$has_i386" = yes ] || echo "missing: the i386 architecture (for wine32)"
  [ ${#missing[@]} -eq 0 ] || echo "missing: ${missing[*]}"
  [ "$has_i386" = yes ] && [ ${#missing[@]} -eq 0 ]
  exit
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

[ "$has_i386" = yes ] || as_root dpkg --add-architecture i386
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  # The daemons' packages would start them at install; the tests start their own.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee /usr/sbin/policy-rc.d >/dev/null
    as_root chmod 0755 /usr/sbin/policy-rc.d
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

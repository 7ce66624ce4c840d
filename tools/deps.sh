#!/usr/bin/env bash
# Installs what a fresh machine lacks for building, testing and the benchmarks
# (Debian; strace counts round trips in bench/tcp_bench.py), and
# the project's virtual environment (tools/venv.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkgs=(cmake ninja-build g++ libgtest-dev libfbclient2 firebird3.0-server-core firebird3.0-server firebird-dev libcrypt-dev python3-dev python3-venv locales clang libclang-rt-14-dev strace)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
bash "$root/tools/venv.sh"
# A locale with a decimal comma: the tests that number text is the same under it (and that
# importing leaves the locale alone) fail without it rather than skip.
locale -a 2>/dev/null | grep -qix 'de_DE.utf8' || localedef -i de_DE -f UTF-8 de_DE.UTF-8

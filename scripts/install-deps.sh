#!/usr/bin/env bash
# Installs the Debian packages the tests need, if any is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev libbenchmark-dev clang clang-format redis-server redis-tools)
# Certificates for the TLS tests of the Redis stores.
packages+=(openssl)
# Rust sources for the parser's corpus check.
packages+=(librust-nom-dev librust-hyper-dev librust-futures-dev librust-rand-dev librust-chrono-dev
  librust-nix-dev librust-gimli-dev librust-object-dev librust-url-dev librust-bytes-dev)
# The standard library's sources, for the same check.
if ! rustup component add rust-src >/dev/null 2>&1; then
  echo "could not install rust-src: the corpus check of the standard library will fail" >&2
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing ${#missing[@]} Debian packages (log: build/logs/install-deps.log)"
export DEBIAN_FRONTEND=noninteractive
mkdir -p build/logs
log=build/logs/install-deps.log
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "installing ${missing[*]} failed"
  exit 1
fi

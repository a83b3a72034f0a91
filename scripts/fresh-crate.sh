#!/usr/bin/env bash
# Builds and runs a newcomer's crate that uses memoed with disk + redis +
# async (scripts/fresh-crate/main.rs), resolved afresh as a new user's would
# be: no lock file of ours applies to it.
#
#   fresh-crate.sh NAME [TOOLCHAIN] [PACKAGES]
#
# NAME names its folder, FRESH_CRATE_ROOT/NAME (default: a folder of this
# checkout's own in the temporary directory, outside every workspace: cargo
# would make a crate inside ours a member). TOOLCHAIN (a rustup name such as
# 1.85; empty: the default one) creates and builds it, so its edition is the
# one `cargo new` gives on that toolchain. With PACKAGES, a folder holding
# the unpacked `cargo package` tarballs, memoed is the dependency
# `memoed = "VERSION"` (this checkout's version) patched to those folders;
# without it, a path dependency on this checkout. Needs a Redis server at
# MEMOED_REDIS_URL (default redis://127.0.0.1:6379/).
set -euo pipefail

name=$1
toolchain=${2:-}
packages=${3:-}
[ -n "$packages" ] && packages=$(cd "$packages" && pwd)
cd "$(dirname "$0")/.."
plus=()
[ -n "$toolchain" ] && plus=("+$toolchain")

root=${FRESH_CRATE_ROOT:-${TMPDIR:-/tmp}/memoed-fresh-crate-$(printf %s "$PWD" | cksum | cut -d' ' -f1)}
dir=$root/$name
rm -rf "$dir/src" "$dir/Cargo.toml" "$dir/Cargo.lock" "$dir/disk"
mkdir -p "$dir"
cargo "${plus[@]}" init --quiet --vcs none --name fresh-crate "$dir"
cp scripts/fresh-crate/main.rs "$dir/src/main.rs"
features='features = ["disk", "redis", "async"]'
if [ -n "$packages" ]; then
  version=$(sed -n 's/^version = "\(.*\)"$/\1/p' Cargo.toml)
  cat >>"$dir/Cargo.toml" <<TOML
memoed = { version = "$version", $features }
serde = { version = "1", features = ["derive"] }
tokio = { version = "1", features = ["rt"] }

[patch.crates-io]
memoed = { path = "$packages/memoed-$version" }
memoed_proc_macro = { path = "$packages/memoed_proc_macro-$version" }
TOML
else
  cat >>"$dir/Cargo.toml" <<TOML
memoed = { path = "$PWD/memoed", $features }
serde = { version = "1", features = ["derive"] }
tokio = { version = "1", features = ["rt"] }
TOML
fi

cd "$dir"
cargo "${plus[@]}" --version
grep '^edition' Cargo.toml
cargo "${plus[@]}" generate-lockfile
echo "crates it builds on: $(cargo "${plus[@]}" tree -e normal,build --prefix none | sed 's/ (\*)$//' | sort -u | grep -vc '^fresh-crate ')"
MEMOED_DISK_DIR=$PWD/disk cargo "${plus[@]}" run --quiet

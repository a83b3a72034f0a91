# make tour   runs the tour example (the main job)
# make test   builds and runs every test: C++ unit tests (plain and with
#             ASan+UBSan), the parser corpus check, cargo tests (UI tests
#             included), clippy and format checks, a new crate built on the
#             packaged crates, and the build and tests on the minimum Rust

CORE      := memoed_proc_macro/core
BUILD     := build
JOBS      ?= $(shell nproc)
CARGO_HOME ?= $(HOME)/.cargo
# The minimum Rust and the version both crates declare.
MSRV      := $(shell sed -n 's/^rust-version = "\(.*\)"$$/\1/p' Cargo.toml)
VERSION   := $(shell sed -n 's/^version = "\(.*\)"$$/\1/p' Cargo.toml)

.PHONY: fn-matrix expand tour test deps core-test core-asan core-fuzz corpus cargo-test lint format bench bench-core bench-expand bench-build msrv package package-check

# The in-memory stops first, from a build without the IO stores' libraries,
# then the IO stores' stop.
tour:
	cargo run --profile tour -p memoed-tour --no-default-features
	cargo run --profile tour -p memoed-tour -- --io-stores-only

# What the macros write for each annotated function of FILE: formatted by
# rustfmt when it is there (PLAIN=1: plain tokens, one item per line); errors
# on stderr as FILE:LINE:COLUMN: message, and a non-zero exit status when a function
# failed to expand.
expand:
	@command -v cmake >/dev/null && command -v ninja >/dev/null || bash scripts/install-deps.sh
	@cmake -S $(CORE) -B $(BUILD)/core -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build $(BUILD)/core --target memoed-expand > /dev/null
	@$(BUILD)/core/memoed-expand $(if $(PLAIN),--plain) $(FILE)

# Each stage logs to build/logs/STAGE.log; one line per stage and a summary.
test: deps
	@bash scripts/run-tests.sh

# Every kind of valid function the script knows, under each of the three
# attributes and checked against the same crate without the attribute:
# counts of those that memoize, get one clear error, or break (minutes).
fn-matrix:
	python3 scripts/fn_matrix/harness.py --jobs $(JOBS)

# Debian packages and the loopback Redis server the tests use.
deps:
	@bash scripts/install-deps.sh
	@bash scripts/start-services.sh

core-test:
	cmake -S $(CORE) -B $(BUILD)/core -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/core -j $(JOBS)
	ctest --test-dir $(BUILD)/core --output-on-failure -j $(JOBS)

core-asan:
	cmake -S $(CORE) -B $(BUILD)/core-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMEMOED_SANITIZE=ON
	cmake --build $(BUILD)/core-asan -j $(JOBS)
	ctest --test-dir $(BUILD)/core-asan --output-on-failure -j $(JOBS)

# A short libFuzzer run of each target (lexer, parser, arguments, expansion).
FUZZ_SECONDS ?= 15
core-fuzz:
	CC=clang CXX=clang++ cmake -S $(CORE) -B $(BUILD)/core-fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEMOED_FUZZ=ON -DMEMOED_SANITIZE=ON
	cmake --build $(BUILD)/core-fuzz -j $(JOBS) --target fuzzers
	for f in $(BUILD)/core-fuzz/*_fuzz; do \
	  $$f -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_funcs=0 > $$f.log 2>&1 \
	    || { tail -n 80 $$f.log; exit 1; }; \
	  echo "$$(basename $$f): $$(grep -o 'Done [0-9]* runs' $$f.log), no failure"; \
	done

# Every function item of the dependency sources cargo has downloaded, of the
# Debian crate sources scripts/install-deps.sh installs, and of the standard
# library (rust-src). Caching crates and the macro-parsing crates stay out.
CORPUS_SKIP := --skip lru- --skip once_cell --skip syn- --skip quote- --skip proc-macro2
corpus: core-test
	cargo fetch --locked
	$(BUILD)/core/memoed-corpus --min-items 50000 $(CORPUS_SKIP) $(CARGO_HOME)/registry/src/*/ \
	  $$(ls -d /usr/share/cargo/registry 2>/dev/null)
	@std="$$(rustc --print sysroot)/lib/rustlib/src/rust/library"; \
	if [ -d "$$std" ]; then \
	  echo "standard library sources:"; \
	  $(BUILD)/core/memoed-corpus --min-items 40000 "$$std"; \
	else \
	  echo "standard library sources missing (rustup component add rust-src): that corpus is skipped"; \
	fi

# A hung test must fail the run, not stall it.
cargo-test:
	timeout 1800 cargo test --workspace --all-features

# On the minimum Rust (installed through rustup when missing), from the
# committed Cargo.lock: every feature and target builds, every test runs but
# the UI tests (rustc words its errors differently from one release to the
# next; their expected texts follow stable) and the doctests (the API they
# use is built and tested here already), and a newcomer's crate on disk +
# redis + async, resolved afresh by that toolchain's cargo, builds and runs.
MSRV_TESTS := $(patsubst %,--test %,$(filter-out compiletest,$(basename $(notdir $(wildcard memoed/tests/*.rs)))))
msrv:
	rustup toolchain install $(MSRV) --profile minimal --no-self-update
	cargo +$(MSRV) build --locked --workspace --all-features --all-targets --target-dir target/msrv
	timeout 1800 cargo +$(MSRV) test --locked --workspace --all-features --target-dir target/msrv \
	  --lib --bins $(MSRV_TESTS)
	bash scripts/fresh-crate.sh msrv $(MSRV)

# Both crates packaged as they would be published, into target/package, and
# each verified by a build from its tarball. They go together: memoed's
# packaged manifest names memoed_proc_macro by version, which cargo finds
# among the packages of the same command until it is published.
package:
	cargo package --allow-dirty -p memoed_proc_macro -p memoed

# A newcomer's crate on disk + redis + async built against the unpacked
# tarballs, as if they came from the registry, and run.
package-check: package
	rm -rf $(BUILD)/packaged && mkdir -p $(BUILD)/packaged
	for crate in memoed_proc_macro memoed; do \
	  tar -xzf target/package/$$crate-$(VERSION).crate -C $(BUILD)/packaged; \
	  echo "$$crate: $$(wc -c < target/package/$$crate-$(VERSION).crate) bytes packaged"; \
	done
	bash scripts/fresh-crate.sh packaged "" $(BUILD)/packaged

lint:
	cargo fmt --all --check
	cargo clippy --workspace --all-targets --all-features -- -D warnings
	RUSTDOCFLAGS="-D warnings" cargo doc --workspace --no-deps --all-features
	RUSTDOCFLAGS="-D warnings" cargo doc -p memoed --no-deps
	find $(CORE) -name '*.h' -o -name '*.cc' | xargs clang-format --dry-run --Werror

format:
	cargo fmt --all
	find $(CORE) -name '*.h' -o -name '*.cc' | xargs clang-format -i

bench: bench-core
	cargo bench -p memoed --features redis,disk,redis_tls

# rustc's expansion cost per function, incremental compilation on and off,
# against the compiler's replay of the same output and a syn identity macro.
bench-expand:
	bash bench/expand/run.sh

# Clean release builds at -j2 and -j8 in interleaved rounds (ROUNDS=5):
# memoed_proc_macro against a syn+quote+darling crate, and what memoed adds to
# a serde+tokio+thiserror project.
bench-build:
	bash bench/build/run.sh

bench-core:
	cmake -S $(CORE) -B $(BUILD)/core-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEMOED_BENCH=ON
	cmake --build $(BUILD)/core-bench -j $(JOBS)
	$(BUILD)/core-bench/memoed_core_bench

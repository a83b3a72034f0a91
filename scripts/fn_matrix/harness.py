#!/usr/bin/env python3
"""Puts each kind of valid function under each of the three attributes and
sorts what happens.

For every kind (scripts/fn_matrix/kinds.py) and every attribute it applies
to, two crates are written: the function without the attribute, which must
compile and run (else the kind itself is faulty), and the same function under
the attribute. The attributed crate is classified:

  memoizes      compiles, runs, answers as the plain crate does, and runs the
                body once for two equal calls
  clear-error   refused with one error of ours at the user's own tokens
  stopped       refused with an error at the attribute (a generator stop)
  broken        accepted, then the generated code fails to compile
  crashes       compiles, then fails or answers wrongly at run time

The crates are compiled with rustc against one build of `memoed` (with the
`disk` feature, for `#[io_memoed(disk)]`), in parallel.

  python3 scripts/fn_matrix/harness.py [--jobs N] [--only SUBSTRING] [-v]
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import kinds as kinds_module  # noqa: E402
import option_names  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
WORK = ROOT / "target" / "fn-matrix"
CORE_SRC = ROOT / "memoed_proc_macro" / "core" / "src"

PRELUDE = """#![allow(unused, dead_code, non_snake_case, non_camel_case_types, unused_mut)]
#![allow(clippy::all)]
use std::sync::atomic::{AtomicUsize, Ordering};
static CALLS: AtomicUsize = AtomicUsize::new(0);
fn tick() { CALLS.fetch_add(1, Ordering::SeqCst); }
"""

STRICT = """#![deny(warnings)]
#![allow(non_snake_case)]
"""

MAIN_SYNC = """
fn main() {
    let a = @CALL@;
    let b = @CALL@;
    println!("{:?}|{:?}|{}", a, b, CALLS.load(Ordering::SeqCst));
}
"""

MAIN_ASYNC = """
fn main() {
    let rt = tokio::runtime::Builder::new_current_thread().build().unwrap();
    rt.block_on(async {
        let a = @CALL@;
        let b = @CALL@;
        println!("{:?}|{:?}|{}", a, b, CALLS.load(Ordering::SeqCst));
    });
}
"""


def build_runtime():
    """Builds `memoed` once; returns the rustc flags that link against it."""
    crate = WORK / "deps-crate"
    (crate / "src").mkdir(parents=True, exist_ok=True)
    (crate / "Cargo.toml").write_text(f"""[package]
name = "fn-matrix-deps"
version = "0.0.0"
edition = "2021"
publish = false

[workspace]

[dependencies]
memoed = {{ path = "{ROOT / 'memoed'}", features = ["disk", "async"] }}
tokio = {{ version = "1.30", features = ["rt", "macros"] }}
serde = {{ version = "1", features = ["derive"] }}
""")
    (crate / "src" / "lib.rs").write_text("")
    lock = ROOT / "Cargo.lock"
    if lock.exists() and not (crate / "Cargo.lock").exists():
        (crate / "Cargo.lock").write_text(lock.read_text())
    out = subprocess.run(
        ["cargo", "build", "--message-format=json", "--manifest-path", str(crate / "Cargo.toml"),
         "--target-dir", str(WORK / "target")],
        check=True, capture_output=True, text=True,
        env={**os.environ, "CARGO_BUILD_JOBS": os.environ.get("CARGO_BUILD_JOBS", "4")})
    externs = {}
    for line in out.stdout.splitlines():
        msg = json.loads(line)
        if msg.get("reason") != "compiler-artifact":
            continue
        name = msg["target"]["name"]
        if name in ("memoed", "tokio", "serde"):
            for f in msg["filenames"]:
                if f.endswith(".rlib"):
                    externs[name] = f
    flags = ["-L", f"dependency={WORK / 'target' / 'debug' / 'deps'}"]
    for name, path in externs.items():
        flags += ["--extern", f"{name}={path}"]
    return flags


def option_list(attr, options, disk_dir):
    if attr == "io_memoed":
        base = (f'disk = true, disk_dir = "{disk_dir}", '
                f'map_error = r##"|e| ::std::format!("{{e:?}}")"##')
        options = base + (", " + options if options else "")
    return options


def attribute_text(attr, options, disk_dir):
    options = option_list(attr, options, disk_dir)
    # Absolute paths, which resolve in every module, `#[no_implicit_prelude]` ones too.
    return f"#[::memoed::proc_macro::{attr}({options})]" if options else f"#[::memoed::proc_macro::{attr}]"


def unknown_options(jobs):
    """Lines naming each kind that writes an option its attribute does not have."""
    lines = []
    for kind, attr in jobs:
        options = option_list(attr, kind.get("options", {}).get(attr, ""), "/tmp")
        for key in option_names.unknown_options(attr, options):
            lines.append(f"{kind['group']}/{kind['name']}: #[{attr}] has no option `{key}`")
    return lines


def write_case(kind, attr, attributed, path, disk_dir):
    io = attr == "io_memoed"
    text = kinds_module.render(kind, io)
    options = kind.get("options", {}).get(attr, "")
    attr_line = attribute_text(attr, options, disk_dir) if attributed else ""
    text = text.replace("#ATTR", attr_line)
    text = text.replace("#IMPL", "#[::memoed::proc_macro::memoed_impl]" if attributed else "")
    main = MAIN_ASYNC if kind.get("is_async") else MAIN_SYNC
    main = main.replace("@CALL@", kinds_module.render_text(kind["call"], io))
    prelude = PRELUDE
    if kind.get("strict") or kind.get("pedantic"):
        # Every warning counts: what the attribute writes must not add one.
        prelude = STRICT + prelude.split("\n", 2)[2]
    path.write_text(kind.get("crate_attrs", "") + prelude + kind.get("pre", "") + "\n" + text + "\n" + main)


def lint_flags(kind):
    """The compiler and lint flags a kind is checked with: clippy's pedantic
    group for the pedantic kinds."""
    if kind.get("pedantic"):
        return "clippy-driver", ["-W", "clippy::pedantic", "-D", "warnings"]
    return "rustc", []


def compile_and_run(src, flags, extra=(), driver="rustc"):
    exe = src.with_suffix("")
    cmd = [driver, "--edition", "2021", "--crate-type", "bin", "-C", "debuginfo=0",
           "--error-format=json", *extra, *flags, str(src), "-o", str(exe)]
    c = subprocess.run(cmd, capture_output=True, text=True)
    errors = []
    for line in c.stderr.splitlines():
        try:
            d = json.loads(line)
        except json.JSONDecodeError:
            continue
        if d.get("level") == "error" and not d["message"].startswith("aborting"):
            errors.append(d)
    if c.returncode != 0:
        return {"compiled": False, "errors": errors}
    r = subprocess.run([str(exe)], capture_output=True, text=True, timeout=60)
    return {"compiled": True, "rc": r.returncode, "out": r.stdout.strip(), "err": r.stderr[-400:]}


_own_messages = None


def is_own_message(message):
    """Whether a message is one this library writes (found in the core's sources)."""
    global _own_messages
    if _own_messages is None:
        text = "\n".join(p.read_text() for p in CORE_SRC.rglob("*.cc"))
        # Join C++'s adjacent string literals, as the compiler does.
        _own_messages = re.sub(r'"\s*\n\s*"', "", text)
    # Outside the backticked names, every piece of text must be ours.
    pieces = [p.strip() for p in message.split("`")[::2] if len(p.strip()) >= 6]
    return bool(pieces) and all(p in _own_messages for p in pieces)


def classify(kind, attr, plain, marked, attr_line):
    if not marked["compiled"]:
        errs = marked["errors"]
        first = errs[0] if errs else {"message": "?", "spans": []}
        spans = [s for s in first.get("spans", []) if s.get("is_primary")]
        line = spans[0]["line_start"] if spans else -1
        msg = first["message"]
        own = is_own_message(msg)
        if line == attr_line and (own or "custom attribute panicked" in msg
                                  or "is not a valid identifier" in msg):
            return "stopped", msg
        if len(errs) == 1 and own and line != attr_line:
            return "clear-error", msg
        return "broken", "; ".join(e["message"].split("\n")[0] for e in errs[:3])
    if marked["rc"] != 0:
        return "crashes", f"exit {marked['rc']}: {marked['err'].strip().splitlines()[-1:]}"
    a, b, calls = marked["out"].rsplit("|", 2)[0], marked["out"].split("|")[1], marked["out"].rsplit("|", 1)[1]
    pa = plain["out"].split("|")[0]
    expect_calls = kind.get("expect_calls", {}).get(attr, "1")
    if marked["out"].split("|")[0] != pa or b != pa:
        return "crashes", f"answered {marked['out']} where the plain function gives {plain['out']}"
    if calls != expect_calls:
        return "crashes", f"body ran {calls} times for two equal calls"
    return "memoizes", ""


def run_one(kind, attr, flags, base):
    d = base / f"{kind['name']}__{attr}"
    d.mkdir(parents=True, exist_ok=True)
    disk_dir = d / "disk"
    plain_src, marked_src = d / "plain.rs", d / "marked.rs"
    write_case(kind, attr, False, plain_src, disk_dir)
    write_case(kind, attr, True, marked_src, disk_dir)
    driver, extra = lint_flags(kind)
    plain = compile_and_run(plain_src, flags, extra, driver)
    if not plain["compiled"] or plain["rc"] != 0:
        why = plain.get("errors") or plain.get("err")
        return kind, attr, "invalid-kind", str(why)[:300]
    text = marked_src.read_text().splitlines()
    attr_line = next(i + 1 for i, l in enumerate(text)
                     if "#[::memoed::proc_macro::" in l and "memoed_impl]" not in l)
    marked = compile_and_run(marked_src, flags, extra, driver)
    verdict, detail = classify(kind, attr, plain, marked, attr_line)
    return kind, attr, verdict, detail


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", default="")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_args()
    jobs = []
    for kind in kinds_module.KINDS:
        if args.only and args.only not in f"{kind['group']}/{kind['name']}":
            continue
        for attr in kind.get("attrs", ("memoed", "once", "io_memoed")):
            jobs.append((kind, attr))
    unknown = unknown_options(jobs)
    if unknown:
        print("\n".join(unknown), file=sys.stderr)
        sys.exit(2)
    flags = build_runtime()
    base = Path(tempfile.mkdtemp(prefix="cases-", dir=WORK))
    counts = {}
    rows = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_one, k, a, flags, base) for k, a in jobs]
        for f in concurrent.futures.as_completed(futures):
            kind, attr, verdict, detail = f.result()
            counts.setdefault(attr, {}).setdefault(verdict, 0)
            counts[attr][verdict] += 1
            rows.append((kind["group"], kind["name"], attr, verdict, detail))
    rows.sort()
    for group, name, attr, verdict, detail in rows:
        if args.verbose or verdict not in ("memoizes", "clear-error"):
            print(f"{verdict:12} {attr:10} {group}/{name}: {detail[:240]}")
        elif verdict == "clear-error":
            print(f"{verdict:12} {attr:10} {group}/{name}: {detail.splitlines()[0][:160]}")
    kinds_n = len({r[1] for r in rows})
    print(f"\n{kinds_n} kinds, {len(rows)} attributed crates")
    verdicts = ["memoizes", "clear-error", "stopped", "broken", "crashes", "invalid-kind"]
    print(f"{'':10} " + " ".join(f"{v:>12}" for v in verdicts))
    total = {}
    for attr in ("memoed", "once", "io_memoed"):
        c = counts.get(attr, {})
        for v in verdicts:
            total[v] = total.get(v, 0) + c.get(v, 0)
        print(f"{attr:10} " + " ".join(f"{c.get(v, 0):>12}" for v in verdicts))
    print(f"{'total':10} " + " ".join(f"{total.get(v, 0):>12}" for v in verdicts))
    bad = total.get("stopped", 0) + total.get("broken", 0) + total.get("crashes", 0)
    sys.exit(1 if bad or total.get("invalid-kind", 0) else 0)


if __name__ == "__main__":
    main()

//! Compiles the C++ expander in `core/` and links it into the proc-macro.

use std::path::{Path, PathBuf};

fn collect_sources(dir: &Path, out: &mut Vec<PathBuf>) {
    let mut entries: Vec<_> = std::fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()))
        .map(|entry| entry.expect("directory entry").path())
        .collect();
    entries.sort();
    for path in entries {
        if path.is_dir() {
            collect_sources(&path, out);
        } else if path.extension().is_some_and(|ext| ext == "cc") {
            out.push(path);
        }
    }
}

fn main() {
    let core = Path::new("core");
    let mut sources = Vec::new();
    collect_sources(&core.join("src"), &mut sources);

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .include(core.join("include"))
        .include(core.join("src"))
        // Expansion speed matters on every build of a user's crate, while the
        // core itself compiles once; optimise it whatever the user's profile.
        .opt_level(2)
        .debug(false)
        .warnings(false)
        .files(&sources);
    build.compile("memoed_core");

    // Cargo scans a directory given here for any change inside it.
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");
}

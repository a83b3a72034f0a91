//! Compiles the C++ expander in `core/` and links it into the proc-macro.
//!
//! The sources are compiled as two translation units of about equal size,
//! side by side: the standard headers are then parsed twice instead of once
//! per file, which makes a clean build of this crate several times faster.
//! (The CMake build in `core/` compiles the files one by one, so each file
//! still stands on its own.)

use std::fmt::Write as _;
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
    let manifest_dir =
        PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets it"));
    let core = manifest_dir.join("core");
    let mut sources = Vec::new();
    collect_sources(&core.join("src"), &mut sources);

    // Two halves of about equal size, compiled at the same time: a build on
    // two cores then waits for the larger half only.
    let sizes: Vec<u64> = sources
        .iter()
        .map(|source| std::fs::metadata(source).map_or(0, |m| m.len()))
        .collect();
    let total: u64 = sizes.iter().sum();
    let mut halves = [String::new(), String::new()];
    let mut so_far = 0;
    for (source, size) in sources.iter().zip(&sizes) {
        let half = usize::from(so_far * 2 >= total);
        writeln!(halves[half], "#include \"{}\"", source.display()).expect("writing to a String");
        so_far += size;
    }
    let out_dir = PathBuf::from(std::env::var_os("OUT_DIR").expect("cargo sets it"));
    let mut unity_paths = Vec::new();
    for (n, half) in halves.iter().enumerate() {
        let path = out_dir.join(format!("memoed_core_unity_{n}.cc"));
        std::fs::write(&path, half).expect("cannot write the unity source");
        unity_paths.push(path);
    }

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .include(core.join("include"))
        .include(core.join("src"))
        // The core is compiled once but runs on every build of a user's crate;
        // -O1 keeps most of -O2's speed for a fifth less compile time.
        .opt_level(1)
        .debug(false)
        .warnings(false);

    // Both halves compile at once, each in its own compiler process. (cc's
    // own parallel mode would do the same, but it pulls in jobserver and libc,
    // whose builds come before this script on a clean build's critical path.)
    let compiler = build.get_compiler();
    let mut jobs = Vec::new();
    for source in &unity_paths {
        let object = source.with_extension("o");
        let mut command = compiler.to_command();
        if compiler.is_like_msvc() {
            command
                .arg("/c")
                .arg(source)
                .arg(format!("/Fo{}", object.display()));
        } else {
            command.arg("-c").arg(source).arg("-o").arg(&object);
        }
        let child = command
            .spawn()
            .unwrap_or_else(|e| panic!("cannot run the C++ compiler {:?}: {e}", compiler.path()));
        jobs.push((child, source, object));
    }
    // Every compiler is waited for before a failure is reported, so none is
    // left running behind a failed build.
    let finished: Vec<_> = jobs
        .into_iter()
        .map(|(mut child, source, object)| {
            let status = child.wait().expect("waiting for the C++ compiler");
            (status, source, object)
        })
        .collect();
    for (status, source, object) in finished {
        assert!(
            status.success(),
            "the C++ compiler failed on {}",
            source.display()
        );
        build.object(object);
    }
    // With objects only, cc archives them and prints the link lines (the
    // static library and the C++ standard library).
    build.compile("memoed_core");

    // Cargo scans a directory given here for any change inside it.
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");
}

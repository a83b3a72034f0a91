//! Compiles the C++ expander in `core/` and links it into the proc-macro.
//!
//! The sources are compiled as a few unity translation units side by side,
//! one run of files per job slot free when the script starts (`plan`): a
//! build of this crate alone splits the code over all its jobs; one beside
//! other crates compiles fewer, larger units, which take less processor time
//! in all and leave the other slots to those crates. (The CMake build in
//! `core/` compiles the files one by one, so each still stands on its own.)

#[path = "build/jobserver.rs"]
mod jobserver;
#[path = "build/plan.rs"]
mod plan;

use std::path::PathBuf;
use std::process::Command;
use std::sync::Mutex;

/// The compile costs measured by `bench/build/unity_costs.sh`.
const COSTS_FILE: &str = "unity_costs.txt";

fn main() {
    let env = |name: &str| PathBuf::from(std::env::var_os(name).expect("cargo sets it"));
    let (manifest_dir, out_dir) = (env("CARGO_MANIFEST_DIR"), env("OUT_DIR"));
    let src = manifest_dir.join("core/src");
    let mut build = cc::Build::new();
    let include = manifest_dir.join("core/include");
    build.cpp(true).std("c++20").include(include).include(&src);
    // Each unit sets its own level after cc's: the later flag wins.
    build.debug(false).warnings(false).opt_level(1);
    require_compiler(&build);
    let compiler = build.get_compiler();

    // The script's own slot, then those free now; without a jobserver, one
    // per job.
    let jobs: usize = std::env::var("NUM_JOBS").map_or(1, |n| n.parse().unwrap_or(1));
    let jobserver = jobserver::Jobserver::from_env();
    let free = jobserver
        .iter()
        .flat_map(|server| std::iter::from_fn(|| server.try_acquire()));
    let mut slots: Vec<_> = std::iter::once(None)
        .chain(free.map(Some))
        .take(jobs)
        .collect();
    if jobserver.is_none() {
        slots.resize_with(jobs.max(1), || None);
    }

    let costs = std::fs::read_to_string(manifest_dir.join(COSTS_FILE)).unwrap_or_default();
    let mut commands = Vec::new();
    for (n, unit) in plan::plan_units(&src, &costs, slots.len())
        .iter()
        .enumerate()
    {
        let text: String = unit
            .files
            .iter()
            .map(|f| format!("#include {:?}\n", f.path))
            .collect();
        let source = out_dir.join(format!("memoed_core_{n}.cc"));
        // An unchanged unit is left alone, so that its object is not remade.
        if std::fs::read_to_string(&source).ok() != Some(text.clone()) {
            std::fs::write(&source, text)
                .unwrap_or_else(|e| panic!("cannot write {source:?}: {e}"));
        }
        let object = source.with_extension("o");
        let mut command = compiler.to_command();
        if compiler.is_like_msvc() {
            // MSVC has no level like -Og: every unit keeps cc's level.
            command
                .arg("/c")
                .arg(&source)
                .arg(format!("/Fo{}", object.display()));
        } else {
            let level = if unit.hot { "-O1" } else { "-Og" };
            command.args([level, "-c", "-o"]).arg(&object).arg(&source);
        }
        build.object(&object);
        commands.push((command, source));
    }

    // One worker per slot takes the units in plan order (cc's own parallel
    // mode pulls in the jobserver and libc crates, whose builds would come
    // before this script on a clean build's critical path); a slot goes back
    // to cargo when no unit is left for it.
    let queue = Mutex::new(commands.into_iter());
    let failed = Mutex::new(Vec::new());
    std::thread::scope(|scope| {
        for slot in slots {
            scope.spawn(|| {
                let _slot = slot;
                while let Some((mut command, source)) = next(&queue) {
                    let failure = match command.status() {
                        Ok(status) if status.success() => continue,
                        Ok(_) => source.display().to_string(),
                        Err(e) => format!("{}: {e}", source.display()),
                    };
                    failed.lock().unwrap().push(failure);
                }
            });
        }
    });
    let failed = failed.into_inner().unwrap();
    let failed = failed.join(", ");
    assert!(
        failed.is_empty(),
        "the C++ compiler failed on {failed} (the core needs C++20)"
    );
    // With objects only, cc archives them and prints the link lines (the
    // static library and the C++ standard library).
    build.compile("memoed_core");
    // Cargo scans a directory given here for any change inside it.
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");
    println!("cargo:rerun-if-changed={COSTS_FILE}");
}

/// The next unit to compile, the queue's lock held only to take it.
fn next<T>(queue: &Mutex<impl Iterator<Item = T>>) -> Option<T> {
    queue.lock().unwrap().next()
}

/// Stops the build before cc prints its lines for cargo if the C++ compiler
/// cannot be run, so that the failure starts with what to install.
fn require_compiler(build: &cc::Build) {
    let mut quiet = build.clone();
    quiet
        .cargo_metadata(false)
        .cargo_warnings(false)
        .cargo_debug(false);
    let compiler = quiet.get_compiler();
    if let Err(e) = Command::new(compiler.path()).arg("--version").output() {
        eprintln!(
            "memoed_proc_macro needs a C++20 compiler: install `g++` (11 or later) or \
             `clang++` (13 or later), or set `CXX` to one.\n\
             Cannot run the C++ compiler {:?}: {e}",
            compiler.path()
        );
        std::process::exit(1);
    }
}

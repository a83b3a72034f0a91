//! Compiles the C++ expander in `core/` as a few unity translation units side
//! by side, planned for the job slots free when the script starts (`plan`),
//! and links it into the proc-macro. Beside other crates it gets fewer slots and
//! compiles fewer, larger units, which take less processor time in all.
//! (The CMake build in `core/` compiles the files one by one.)

#[path = "build/jobserver.rs"]
mod jobserver;
#[path = "build/plan.rs"]
mod plan;

use std::iter::Peekable;
use std::path::PathBuf;
use std::process::Command;
use std::sync::Mutex;
use std::time::Duration;

use jobserver::{Jobserver, Slot};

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

    // The slots free now besides the script's own, which the plan is for;
    // without a jobserver, one per job.
    let jobs = std::env::var("NUM_JOBS")
        .map_or(1, |n| n.parse().unwrap_or(1))
        .max(1);
    let jobserver = Jobserver::from_env();
    let free = jobserver
        .iter()
        .flat_map(|server| std::iter::from_fn(|| server.try_acquire()));
    let taken: Vec<Slot> = free.take(jobs - 1).collect();
    let slots = jobserver.as_ref().map_or(jobs, |_| taken.len() + 1);

    let costs = std::fs::read_to_string(manifest_dir.join(COSTS_FILE)).unwrap_or_default();
    let mut commands = Vec::new();
    for (n, unit) in plan::plan_units(&src, &costs, slots).iter().enumerate() {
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

    // One worker per unit takes the units in plan order, the first on the
    // script's own slot, the others on one taken from cargo's jobserver now
    // or as it comes free (without one, all at once), given back when no
    // unit is left. (cc's parallel mode
    // would pull in crates that come before this script on a clean build.)
    // A failed unit stops its worker; the others finish theirs first.
    let (units, mut taken) = (commands.len(), taken);
    let queue = Mutex::new(commands.into_iter().peekable());
    std::thread::scope(|scope| {
        for n in 0..units {
            let slot = if n == 0 { None } else { taken.pop() };
            let (jobserver, queue) = (&jobserver, &queue);
            scope.spawn(move || {
                let _slot = match (slot, jobserver) {
                    (None, Some(server)) if n > 0 => Some(wait_for_slot(server, queue)?),
                    (slot, _) => slot,
                };
                loop {
                    let unit = queue.lock().unwrap().next();
                    let Some((mut command, source)) = unit else {
                        return Some(());
                    };
                    match command.status() {
                        Ok(status) if status.success() => {}
                        Ok(_) => panic!("the C++ compiler (C++20) failed on {source:?}"),
                        Err(e) => panic!("cannot run the C++ compiler on {source:?}: {e}"),
                    }
                }
            });
        }
        drop(taken);
    });
    // With objects only, cc archives them and prints the link lines (the
    // static library and the C++ standard library).
    build.compile("memoed_core");
    // Cargo scans a directory given here for any change inside it.
    println!("cargo:rerun-if-changed=core/src");
    println!("cargo:rerun-if-changed=core/include");
    println!("cargo:rerun-if-changed={COSTS_FILE}");
}

/// The next slot to come free, while units wait for one.
fn wait_for_slot<'a, T: Iterator>(
    server: &'a Jobserver,
    queue: &Mutex<Peekable<T>>,
) -> Option<Slot<'a>> {
    loop {
        queue.lock().unwrap().peek()?;
        if let Some(slot) = server.try_acquire() {
            return Some(slot);
        }
        std::thread::sleep(Duration::from_millis(5));
    }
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

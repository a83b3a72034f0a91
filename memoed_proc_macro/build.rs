//! Compiles the C++ expander in `core/` and links it into the proc-macro.
//!
//! The sources are compiled as a few unity translation units, side by side,
//! dealt out so that each of the build's jobs has about the same work: the
//! headers are then parsed once per unit instead of once per file, and a
//! clean build waits only for its busiest job. The work is weighed by
//! measured compile costs (`unity_costs.txt`), not by file count: a file
//! full of templates costs many times what a plain one of the same length
//! does, and files that instantiate the same templates cost less together.
//! (The CMake build in `core/` compiles the files one by one, so each file
//! still stands on its own.)

#[path = "build/jobserver.rs"]
mod jobserver;
#[path = "build/plan.rs"]
mod plan;

use std::collections::VecDeque;
use std::fmt::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, ExitStatus};
use std::time::Duration;

use jobserver::{Jobserver, Slot};
use plan::{collect_sources, plan_units, Costs};

/// The compile costs measured by `bench/build/unity_costs.sh`.
const COSTS_FILE: &str = "unity_costs.txt";

fn main() {
    let manifest_dir =
        PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets it"));
    let core = manifest_dir.join("core");
    let src = core.join("src");
    let mut sources = Vec::new();
    collect_sources(&src, &src, &mut sources);
    let costs_path = manifest_dir.join(COSTS_FILE);
    let costs = Costs::parse(&std::fs::read_to_string(&costs_path).unwrap_or_default());
    costs.assign(&mut sources);

    let jobs = std::env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1);
    // Planned for the job slots free now. A build of this crate alone gets
    // its jobs' worth and splits the code to end soonest; beside other crates
    // it gets fewer, and compiles fewer, larger units, which take less
    // processor time in all and leave the other slots to those crates. The
    // slots taken here are the first the units run on.
    let mut jobserver = Jobserver::from_env();
    let mut spare = Vec::new();
    if let Some(server) = jobserver.as_mut() {
        while spare.len() + 1 < jobs {
            let Some(slot) = server.try_acquire() else {
                break;
            };
            spare.push(slot);
        }
    }
    let slots = if jobserver.is_some() {
        spare.len() + 1
    } else {
        jobs
    };
    let units = plan_units(&sources, slots, &costs);

    let out_dir = PathBuf::from(std::env::var_os("OUT_DIR").expect("cargo sets it"));
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .std("c++20")
        .include(core.join("include"))
        .include(&src)
        .debug(false)
        .warnings(false);
    // Each unit sets its own level after cc's: the later flag wins.
    build.opt_level(1);
    let compiler = build.get_compiler();

    let mut commands = VecDeque::new();
    for (n, unit) in units.iter().enumerate() {
        let kind = if unit.hot { "hot" } else { "light" };
        let mut text = String::new();
        for file in &unit.files {
            writeln!(text, "#include \"{}\"", file.path.display()).expect("writing to a String");
        }
        let source = out_dir.join(format!("memoed_core_{kind}_{n}.cc"));
        write_if_changed(&source, &text);
        let object = source.with_extension("o");
        let mut command = compiler.to_command();
        if compiler.is_like_msvc() {
            // MSVC has no level like -Og: every unit keeps cc's level.
            command
                .arg("/c")
                .arg(&source)
                .arg(format!("/Fo{}", object.display()));
        } else {
            command
                .arg(if unit.hot { "-O1" } else { "-Og" })
                .arg("-c")
                .arg(&source)
                .arg("-o")
                .arg(&object);
        }
        commands.push_back((command, source, object));
    }
    let finished = compile_units(commands, compiler.path(), jobserver, spare);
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
    println!("cargo:rerun-if-changed={COSTS_FILE}");
}

/// Runs the compilers, each unit in its own process (cc's own parallel mode
/// would do the same, but it pulls in the jobserver and libc crates, whose
/// builds would come before this script on a clean build's critical path).
/// The first runs on the script's own job slot, the next on the `spare`
/// slots already taken, the others on slots taken from cargo's jobserver as
/// they come free; without one, all at once. A slot is given back as soon as
/// no unit waits for it. Every compiler is waited for, so none is left
/// running behind a failed build.
fn compile_units(
    mut pending: VecDeque<(Command, PathBuf, PathBuf)>,
    compiler: &Path,
    mut jobserver: Option<Jobserver>,
    mut spare: Vec<Slot>,
) -> Vec<(ExitStatus, PathBuf, PathBuf)> {
    let mut own_slot_free = true;
    let mut running: Vec<(Child, PathBuf, PathBuf, Option<Slot>)> = Vec::new();
    let mut finished: Vec<(ExitStatus, PathBuf, PathBuf)> = Vec::new();
    loop {
        while !pending.is_empty() {
            let slot = if own_slot_free {
                own_slot_free = false;
                None
            } else if let Some(slot) = spare.pop() {
                Some(slot)
            } else if let Some(server) = jobserver.as_mut() {
                match server.try_acquire() {
                    Some(slot) => Some(slot),
                    None => break,
                }
            } else {
                None
            };
            let (mut command, source, object) = pending.pop_front().expect("not empty");
            let child = command
                .spawn()
                .unwrap_or_else(|e| panic!("cannot run the C++ compiler {compiler:?}: {e}"));
            running.push((child, source, object, slot));
        }
        if pending.is_empty() {
            if let Some(server) = jobserver.as_mut() {
                spare.drain(..).for_each(|slot| server.release(slot));
            }
        }
        if running.is_empty() {
            // In unit order, so the archive is the same from build to build.
            finished.sort_by(|a, b| a.1.cmp(&b.1));
            return finished;
        }
        let mut ended = false;
        let mut n = 0;
        while n < running.len() {
            let status = running[n]
                .0
                .try_wait()
                .expect("waiting for the C++ compiler");
            let Some(status) = status else {
                n += 1;
                continue;
            };
            let (_, source, object, slot) = running.swap_remove(n);
            match slot {
                Some(slot) => spare.push(slot),
                None => own_slot_free = true,
            }
            finished.push((status, source, object));
            ended = true;
        }
        if !ended {
            std::thread::sleep(Duration::from_millis(5));
        }
    }
}

/// Writes a unit's list of includes, leaving an unchanged one alone.
fn write_if_changed(path: &Path, text: &str) {
    if std::fs::read_to_string(path).is_ok_and(|old| old == text) {
        return;
    }
    std::fs::write(path, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", path.display()));
}

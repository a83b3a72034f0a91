//! Compiles the C++ expander in `core/` and links it into the proc-macro.
//!
//! The sources are compiled as a few unity translation units, side by side,
//! dealt out so that each of the build's jobs has about the same work: the
//! headers are then parsed once per unit instead of once per file, and a
//! clean build waits only for its busiest job. The work is weighed by each
//! file's measured compile cost (`unity_costs.txt`), not by file count: a
//! file full of templates costs many times what a plain one of the same
//! length does. (The CMake build in `core/` compiles the files one by one,
//! so each file still stands on its own.)

#[path = "build/jobserver.rs"]
mod jobserver;

use std::collections::VecDeque;
use std::fmt::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, ExitStatus};
use std::time::Duration;

use jobserver::{Jobserver, Slot};

/// The sources of `core/src` (a file, or a folder ending in `/`) whose code
/// runs for every token of every expansion: the wire format to the bridge
/// and the token model. Compiled at -O1, where the optimiser pays for itself
/// in expansion time; they include no `<string>`, whose parsing would be a
/// third of their unit's compile. Everything else runs less often: once per
/// expansion (the entry point in `abi/abi.cc`), a few times per expansion
/// (quoting copies the tokens in runs, and -Og costs it about 1% of an
/// expansion), only on a template's first use (the lexer, Unicode tables,
/// keywords) or for an error, and is compiled at -Og, which keeps most of
/// -O1's code quality for about two thirds of its compile time.
const HOT_SOURCES: &[&str] = &[
    "abi/repeats.cc",
    "abi/wire.cc",
    "tokens/text_arena.cc",
    "tokens/token.cc",
];

/// Each file's compile cost measured by `bench/build/unity_costs.sh`.
const COSTS_FILE: &str = "unity_costs.txt";

struct Source {
    path: PathBuf,
    /// Relative to `core/src`, with `/` separators: the key into the costs.
    name: String,
    hot: bool,
    cost: f64,
}

fn collect_sources(src: &Path, dir: &Path, out: &mut Vec<Source>) {
    let mut entries: Vec<_> = std::fs::read_dir(dir)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()))
        .map(|entry| entry.expect("directory entry").path())
        .collect();
    entries.sort();
    for path in entries {
        if path.is_dir() {
            collect_sources(src, &path, out);
            continue;
        }
        if path.extension().map_or(true, |ext| ext != "cc") {
            continue;
        }
        let relative = path.strip_prefix(src).expect("found under src");
        let name = relative
            .components()
            .map(|c| c.as_os_str().to_string_lossy())
            .collect::<Vec<_>>()
            .join("/");
        let hot = HOT_SOURCES.iter().any(|hot| {
            if hot.ends_with('/') {
                name.starts_with(hot)
            } else {
                name == *hot
            }
        });
        out.push(Source {
            path,
            name,
            hot,
            cost: 0.0,
        });
    }
}

/// Reads `name cost` lines (`#` starts a comment) into (name, cost) pairs.
fn read_costs(text: &str) -> Vec<(String, f64)> {
    text.lines()
        .map(|line| line.split('#').next().unwrap_or("").trim())
        .filter(|line| !line.is_empty())
        .filter_map(|line| {
            let (name, cost) = line.split_once(char::is_whitespace)?;
            Some((name.to_string(), cost.trim().parse().ok()?))
        })
        .collect()
}

/// Gives every source its measured cost; a file not measured yet (new or
/// moved) is estimated from its size at the measured files' cost per byte.
fn assign_costs(sources: &mut [Source], costs: &[(String, f64)]) {
    let size = |source: &Source| std::fs::metadata(&source.path).map_or(1, |m| m.len().max(1));
    let (mut known_cost, mut known_size) = (0.0, 0);
    for source in sources.iter_mut() {
        if let Some((_, cost)) = costs.iter().find(|(name, _)| *name == source.name) {
            source.cost = *cost;
            known_cost += cost;
            known_size += size(source);
        }
    }
    let per_byte = if known_size == 0 {
        1.0
    } else {
        known_cost / known_size as f64
    };
    for source in sources.iter_mut() {
        if !costs.iter().any(|(name, _)| *name == source.name) {
            source.cost = per_byte * size(source) as f64;
        }
    }
}

/// The entries of the costs file for what a unit at the hot or the light
/// level costs before its first file: parsing the headers, which each unit
/// does again.
const UNIT_COST_ENTRIES: [&str; 2] = ["(unit-O1)", "(unit-Og)"];

/// A unity unit: its files, compiled at -O1 if it is hot, else at -Og.
struct Unit<'a> {
    hot: bool,
    files: Vec<&'a Source>,
}

/// Plans the units for `jobs` compilers at a time. A build waits for its
/// busiest job, so the files are dealt out to the jobs, each costliest file
/// first to the job it leaves least busy. A job compiles its hot files and
/// its light files as one unit each, and a unit costs `overheads` (hot,
/// light) on top of its files, which keeps a job from opening a unit of the
/// other level for a small file when another job has one. With few jobs this gives a job both
/// levels (on two jobs: the light code in two, the small hot code beside the
/// smaller half), so that the jobs end together and no file is compiled at a
/// costlier level than its own. Each unit keeps its files in path order, so
/// the same sources and job count always give the same units.
fn plan_units(sources: &[Source], jobs: usize, overheads: [f64; 2]) -> Vec<Unit<'_>> {
    #[derive(Default)]
    struct Job<'a> {
        busy: f64,
        hot: Vec<&'a Source>,
        light: Vec<&'a Source>,
    }
    impl<'a> Job<'a> {
        fn files(&mut self, hot: bool) -> &mut Vec<&'a Source> {
            if hot {
                &mut self.hot
            } else {
                &mut self.light
            }
        }
        fn busy_with(&self, source: &Source, overheads: [f64; 2]) -> f64 {
            let overhead = overheads[usize::from(!source.hot)];
            let same_level = if source.hot { &self.hot } else { &self.light };
            let opens_unit = same_level.is_empty();
            self.busy + source.cost + if opens_unit { overhead } else { 0.0 }
        }
    }
    let mut order: Vec<&Source> = sources.iter().collect();
    order.sort_by(|a, b| b.cost.total_cmp(&a.cost).then_with(|| a.name.cmp(&b.name)));
    let mut plan: Vec<Job> = (0..jobs.max(1)).map(|_| Job::default()).collect();
    for source in order {
        let job = plan
            .iter_mut()
            .map(|job| (job.busy_with(source, overheads), job))
            .min_by(|a, b| a.0.total_cmp(&b.0))
            .map(|(busy, job)| {
                job.busy = busy;
                job
            })
            .expect("at least one job");
        job.files(source.hot).push(source);
    }
    let mut units: Vec<(f64, Unit)> = Vec::new();
    for job in plan {
        for (hot, mut files) in [(true, job.hot), (false, job.light)] {
            if files.is_empty() {
                continue;
            }
            files.sort_by(|a, b| a.name.cmp(&b.name));
            let cost = overheads[usize::from(!hot)] + files.iter().map(|s| s.cost).sum::<f64>();
            units.push((cost, Unit { hot, files }));
        }
    }
    // The costliest first: each starts as a job slot comes free, and then
    // the last to start are the short ones.
    units.sort_by(|a, b| b.0.total_cmp(&a.0));
    units.into_iter().map(|(_, unit)| unit).collect()
}

fn main() {
    let manifest_dir =
        PathBuf::from(std::env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets it"));
    let core = manifest_dir.join("core");
    let src = core.join("src");
    let mut sources = Vec::new();
    collect_sources(&src, &src, &mut sources);
    let costs_path = manifest_dir.join(COSTS_FILE);
    let costs =
        std::fs::read_to_string(&costs_path).map_or_else(|_| Vec::new(), |t| read_costs(&t));
    assign_costs(&mut sources, &costs);

    let jobs = std::env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1);
    let overheads = UNIT_COST_ENTRIES.map(|entry| {
        costs
            .iter()
            .find(|(name, _)| name == entry)
            .map_or(0.0, |(_, cost)| *cost)
    });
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
    let units = plan_units(&sources, slots, overheads);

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

//! Compiles the C++ expander in `core/` and links it into the proc-macro.
//!
//! The sources are compiled as a few unity translation units, as many as the
//! build has jobs, side by side: the standard headers are then parsed once per
//! unit instead of once per file, and a clean build waits only for the
//! costliest unit. The units are balanced by each file's measured compile
//! cost (`unity_costs.txt`), not by file count: a file full of templates costs
//! many times what a plain one of the same length does. (The CMake build in
//! `core/` compiles the files one by one, so each file still stands on its
//! own.)

#[path = "build/jobserver.rs"]
mod jobserver;

use std::collections::VecDeque;
use std::fmt::Write as _;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, ExitStatus};
use std::time::Duration;

use jobserver::{Jobserver, Slot};

/// The sources of `core/src` (a file, or a folder ending in `/`) whose code
/// runs for every token of every expansion: the wire format to the bridge,
/// the token model and quoting, and the literal printing the generators do
/// for every expansion. Compiled at -O1, where the optimiser pays for itself
/// in expansion time. Everything else runs a few times per expansion, or only
/// on a template's first use (the lexer, Unicode tables, keywords) or for an
/// error, and is compiled at -Og, which keeps most of -O1's code quality for
/// about two thirds of its compile time.
const HOT_SOURCES: &[&str] = &[
    "abi/",
    "tokens/literal.cc",
    "tokens/quote.cc",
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

/// Splits the sources into at most `parts` groups of about equal cost: the
/// costliest file first, each into the cheapest group so far. Each group
/// keeps the files in path order, so the same sources and job count always
/// give the same units.
fn balance(sources: &[&Source], parts: usize) -> Vec<(f64, Vec<PathBuf>)> {
    let parts = parts.clamp(1, sources.len().max(1));
    let mut order: Vec<_> = sources.to_vec();
    order.sort_by(|a, b| b.cost.total_cmp(&a.cost).then_with(|| a.name.cmp(&b.name)));
    let mut groups: Vec<(f64, Vec<&Source>)> = (0..parts).map(|_| (0.0, Vec::new())).collect();
    for source in order {
        let cheapest = groups
            .iter_mut()
            .min_by(|a, b| a.0.total_cmp(&b.0))
            .expect("at least one group");
        cheapest.0 += source.cost;
        cheapest.1.push(source);
    }
    groups
        .into_iter()
        .filter(|(_, group)| !group.is_empty())
        .map(|(cost, mut group)| {
            group.sort_by(|a, b| a.name.cmp(&b.name));
            (cost, group.into_iter().map(|s| s.path.clone()).collect())
        })
        .collect()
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

    // One unit per job: a build on N cores waits for the costliest unit only.
    // Each unit parses the headers again, so more units than jobs would only
    // add work. The hot and the light code get units of their own, in
    // proportion to their cost.
    let jobs = std::env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(1)
        .max(1);
    let (hot, light): (Vec<&Source>, Vec<&Source>) = sources.iter().partition(|s| s.hot);
    let cost_of = |group: &[&Source]| group.iter().map(|s| s.cost).sum::<f64>();
    let total = cost_of(&hot) + cost_of(&light);
    let hot_parts = if hot.is_empty() {
        0
    } else {
        let share = (jobs as f64 * cost_of(&hot) / total.max(f64::MIN_POSITIVE)).round() as usize;
        share.clamp(1, jobs.saturating_sub(1).max(1))
    };
    let light_parts = jobs.saturating_sub(hot_parts).max(1);
    let mut units: Vec<(f64, Vec<PathBuf>, bool)> = balance(&hot, hot_parts)
        .into_iter()
        .map(|(cost, group)| (cost, group, true))
        .chain(
            balance(&light, light_parts)
                .into_iter()
                .map(|(cost, group)| (cost, group, false)),
        )
        .collect();
    // The costliest first: when slots are scarce, the last to start are short.
    units.sort_by(|a, b| b.0.total_cmp(&a.0));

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
    for (n, (_, files, hot)) in units.iter().enumerate() {
        let kind = if *hot { "hot" } else { "light" };
        let mut text = String::new();
        for file in files {
            writeln!(text, "#include \"{}\"", file.display()).expect("writing to a String");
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
                .arg(if *hot { "-O1" } else { "-Og" })
                .arg("-c")
                .arg(&source)
                .arg("-o")
                .arg(&object);
        }
        commands.push_back((command, source, object));
    }
    let finished = compile_units(commands, compiler.path());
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
/// The first runs on the script's own job slot, the others on slots taken
/// from cargo's jobserver as they come free; without one, all at once. Every
/// compiler is waited for, so none is left running behind a failed build.
fn compile_units(
    mut pending: VecDeque<(Command, PathBuf, PathBuf)>,
    compiler: &Path,
) -> Vec<(ExitStatus, PathBuf, PathBuf)> {
    let mut jobserver = Jobserver::from_env();
    let mut own_slot_free = true;
    let mut running: Vec<(Child, PathBuf, PathBuf, Option<Slot>)> = Vec::new();
    let mut finished: Vec<(ExitStatus, PathBuf, PathBuf)> = Vec::new();
    loop {
        while !pending.is_empty() {
            let slot = if own_slot_free {
                own_slot_free = false;
                None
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
            match (slot, jobserver.as_mut()) {
                (Some(slot), Some(server)) => server.release(slot),
                _ => own_slot_free = true,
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

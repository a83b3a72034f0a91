//! Which C++ sources are compiled together in which unity unit. A unit parses
//! its headers once for all its files, and a clean build waits for its
//! busiest job: one run of files per job, of about the same measured cost.

use std::collections::HashMap;
use std::path::{Path, PathBuf};

/// The code that runs for every token of every expansion: the wire format to
/// the bridge and the token model. Compiled at -O1, where the optimiser pays
/// for itself in expansion time. Everything else runs once per expansion,
/// template or error, and is compiled at -Og, which keeps most of -O1's code
/// quality for about two thirds of its compile time.
pub const HOT_SOURCES: &[&str] = &[
    "abi/repeats.cc",
    "abi/wire.cc",
    "tokens/text_arena.cc",
    "tokens/token.cc",
];

/// The front end's folders (lexing, parsing, quoting): first on the line cut
/// into runs, the back end's (options, generating) after them in path order.
/// Files that instantiate the same templates stay side by side, so that a
/// unit, which compiles each instantiation once, has most of them.
pub const FRONT_END: &[&str] = &["tokens/", "syntax/", "args/"];

pub struct Source {
    pub path: PathBuf,
    /// Relative to `core/src`, with `/` separators: the key into the costs.
    name: String,
}

/// A unity unit: its files, compiled at -O1 if it is hot, else at -Og.
#[derive(Default)]
pub struct Unit {
    pub hot: bool,
    pub files: Vec<Source>,
}

/// Every `.cc` file under `dir`, named relative to `src`.
fn collect_sources(src: &Path, dir: &Path, out: &mut Vec<Source>) {
    for entry in std::fs::read_dir(dir).unwrap_or_else(|e| panic!("cannot read {dir:?}: {e}")) {
        let path = entry.expect("directory entry").path();
        if path.is_dir() {
            collect_sources(src, &path, out);
        } else if path.extension().is_some_and(|ext| ext == "cc") {
            let name = path.strip_prefix(src).expect("under src").to_string_lossy();
            let name = name.replace('\\', "/");
            out.push(Source { path, name });
        }
    }
}

/// Plans the units for `jobs` compilers at a time from the measured costs
/// (`name cost` lines, in millions of compiler instructions, written by
/// `bench/build/unity_costs.sh`). A file not measured yet (new or moved) is
/// weighed by its size at the measured files' cost per byte, `(per-byte)`.
pub fn plan_units(src: &Path, costs: &str, jobs: usize) -> Vec<Unit> {
    let costs: HashMap<&str, f64> = costs
        .lines()
        .filter_map(|line| {
            let (name, cost) = line.split('#').next()?.trim().split_once(' ')?;
            Some((name, cost.trim().parse().ok()?))
        })
        .collect();
    let mut sources = Vec::new();
    collect_sources(src, src, &mut sources);
    let size = |s: &Source| std::fs::metadata(&s.path).map_or(1.0, |m| m.len() as f64);
    let per_byte = costs.get("(per-byte)").copied().unwrap_or(1.0);
    let cost = |s: &Source| {
        costs
            .get(s.name.as_str())
            .copied()
            .unwrap_or(per_byte * size(s))
    };
    let rank = |name: &str| FRONT_END.iter().position(|f| name.starts_with(f));
    sources.sort_by_key(|s| (rank(&s.name).unwrap_or(FRONT_END.len()), s.name.clone()));
    let (hot, light): (Vec<Source>, Vec<Source>) = sources
        .into_iter()
        .partition(|s| HOT_SOURCES.contains(&s.name.as_str()));

    // The light files are cut into runs of the same cost, one per job, each
    // file in the run its middle falls in. The hot files are one unit (a
    // second would cost more headers than the balance gains): a job of its
    // own where it costs as much as a share, else the end of the last run.
    let hot_cost = costs.get("(headers-O1)").unwrap_or(&0.0) + hot.iter().map(cost).sum::<f64>();
    let light_cost: f64 = light.iter().map(cost).sum();
    let jobs = jobs.max(1);
    let (runs, length) = match hot_cost * jobs as f64 >= light_cost + hot_cost && jobs > 1 {
        true => (jobs - 1, light_cost),
        false => (jobs, light_cost + hot_cost),
    };
    let mut units: Vec<Unit> = std::iter::repeat_with(Unit::default).take(runs).collect();
    let mut at = 0.0;
    for source in light {
        let run = ((at + cost(&source) / 2.0) / length * runs as f64) as usize;
        at += cost(&source);
        units[run.min(runs - 1)].files.push(source);
    }
    units.retain(|unit| !unit.files.is_empty());
    units.push(Unit {
        hot: true,
        files: hot,
    });
    units
}

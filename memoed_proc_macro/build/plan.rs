//! Which C++ sources are compiled together, in which unity units, for how
//! many jobs. A unit parses its headers once for all its files, and a clean
//! build waits for its busiest job, so the files are cut into one run per job
//! of about the same measured compile cost.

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

/// The order of the folders along the line that is cut into runs: the front
/// end (lexing, parsing, quoting), then the back end (checking the options,
/// generating). Files that instantiate the same templates stay side by side,
/// so a run keeps most of them in one unit, which compiles each
/// instantiation once. Folders not named here come last, in path order.
pub const FOLDER_ORDER: &[&str] = &[
    "tokens/",
    "syntax/",
    "args/",
    "abi/",
    "helpers/",
    "io_memoed/",
    "memoed/",
    "once/",
    "pipeline/",
    "support/",
];

pub struct Source {
    pub path: PathBuf,
    /// Relative to `core/src`, with `/` separators: the key into the costs.
    pub name: String,
    cost: f64,
}

/// A unity unit: its files, compiled at -O1 if it is hot, else at -Og.
pub struct Unit {
    pub hot: bool,
    pub files: Vec<Source>,
}

/// Every `.cc` file under `dir`, its name relative to `src`.
pub fn collect_sources(src: &Path, dir: &Path, out: &mut Vec<Source>) {
    for entry in std::fs::read_dir(dir).unwrap_or_else(|e| panic!("cannot read {dir:?}: {e}")) {
        let path = entry.expect("directory entry").path();
        if path.is_dir() {
            collect_sources(src, &path, out);
        } else if path.extension().is_some_and(|ext| ext == "cc") {
            let relative = path.strip_prefix(src).expect("found under src");
            let parts: Vec<_> = relative.iter().map(|c| c.to_string_lossy()).collect();
            let name = parts.join("/");
            out.push(Source {
                path,
                name,
                cost: 0.0,
            });
        }
    }
}

/// Plans the units for `jobs` compilers at a time from the measured costs
/// (`name cost` lines, in millions of compiler instructions, written by
/// `bench/build/unity_costs.sh`). A file not measured yet (new or moved) is
/// weighed by its size at the measured files' cost per byte.
pub fn plan_units(mut sources: Vec<Source>, costs: &str, jobs: usize) -> Vec<Unit> {
    let costs: Vec<(&str, f64)> = costs
        .lines()
        .filter_map(|line| {
            let (name, cost) = line.split('#').next()?.trim().split_once(' ')?;
            Some((name, cost.trim().parse().ok()?))
        })
        .collect();
    let cost_of = |name: &str| costs.iter().find(|(n, _)| *n == name).map(|(_, c)| *c);
    let size = |s: &Source| std::fs::metadata(&s.path).map_or(1.0, |m| m.len() as f64);
    let known = sources
        .iter()
        .filter_map(|s| Some((cost_of(&s.name)?, size(s))));
    let (known_cost, known_size) =
        known.fold((0.0, 0.0), |(c, n), (cost, size)| (c + cost, n + size));
    let per_byte = if known_cost > 0.0 {
        known_cost / known_size
    } else {
        1.0
    };
    for source in &mut sources {
        source.cost = cost_of(&source.name).unwrap_or_else(|| per_byte * size(source));
    }
    let rank = |name: &str| FOLDER_ORDER.iter().position(|f| name.starts_with(f));
    sources.sort_by_key(|s| (rank(&s.name).unwrap_or(FOLDER_ORDER.len()), s.name.clone()));
    let (hot, light): (Vec<Source>, Vec<Source>) = sources
        .into_iter()
        .partition(|s| HOT_SOURCES.contains(&s.name.as_str()));

    // The light files are cut into runs of the same cost, one per job, each
    // file in the run its middle falls in. The hot files are one unit (a
    // second would cost more headers than the balance gains): a job of its
    // own where it costs as much as a share, else the end of the last run.
    let hot_cost = cost_of("(headers-O1)").unwrap_or(0.0) + hot.iter().map(|s| s.cost).sum::<f64>();
    let light_cost: f64 = light.iter().map(|s| s.cost).sum();
    let jobs = jobs.max(1);
    let (runs, length) = match hot_cost * jobs as f64 >= light_cost + hot_cost && jobs > 1 {
        true => (jobs - 1, light_cost),
        false => (jobs, light_cost + hot_cost),
    };
    let mut units: Vec<Unit> = (0..runs)
        .map(|_| Unit {
            hot: false,
            files: Vec::new(),
        })
        .collect();
    let mut at = 0.0;
    for source in light {
        let run = ((at + source.cost / 2.0) / length * runs as f64) as usize;
        at += source.cost;
        units[run.min(runs - 1)].files.push(source);
    }
    units.retain(|unit| !unit.files.is_empty());
    units.push(Unit {
        hot: true,
        files: hot,
    });
    units
}

//! Which C++ sources are compiled together, in which unity units, for how
//! many jobs: the sources, their measured costs, and the plan.

use std::path::{Path, PathBuf};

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
pub const HOT_SOURCES: &[&str] = &[
    "abi/repeats.cc",
    "abi/wire.cc",
    "tokens/text_arena.cc",
    "tokens/token.cc",
];

/// Folders whose files instantiate many of the same templates: the front
/// end, which lexes, parses and quotes token vectors, and the back end,
/// which checks the options and generates the output. A unit compiles an instantiation once
/// however many of its files use it, so the plan keeps a group in one unit
/// where the jobs allow. A folder in no group is a group of its own.
pub const SHARED_GROUPS: &[(&str, &[&str])] = &[
    ("front", &["tokens/", "syntax/", "args/"]),
    (
        "back",
        &[
            "abi/",
            "helpers/",
            "io_memoed/",
            "memoed/",
            "once/",
            "pipeline/",
            "support/",
        ],
    ),
];

pub struct Source {
    pub path: PathBuf,
    /// Relative to `core/src`, with `/` separators: the key into the costs.
    pub name: String,
    pub hot: bool,
    /// The name of its folder's shared group.
    pub group: String,
    /// Its own code's compile cost, without what it shares with its group.
    pub cost: f64,
}

impl Source {
    fn level(&self) -> &'static str {
        if self.hot {
            "-O1"
        } else {
            "-Og"
        }
    }
}

pub fn collect_sources(src: &Path, dir: &Path, out: &mut Vec<Source>) {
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
        if path.extension().is_none_or(|ext| ext != "cc") {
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
        let folder = name.rfind('/').map_or("", |end| &name[..=end]);
        let group = SHARED_GROUPS
            .iter()
            .find(|(_, folders)| folders.contains(&folder))
            .map_or(folder, |(group, _)| group)
            .to_string();
        out.push(Source {
            path,
            name,
            hot,
            group,
            cost: 0.0,
        });
    }
}

/// The measured costs (`unity_costs.txt`), in millions of instructions.
pub struct Costs {
    entries: Vec<(String, f64)>,
}

impl Costs {
    /// Reads `name cost` lines (`#` starts a comment).
    pub fn parse(text: &str) -> Self {
        let entries = text
            .lines()
            .map(|line| line.split('#').next().unwrap_or("").trim())
            .filter(|line| !line.is_empty())
            .filter_map(|line| {
                let (name, cost) = line.split_once(char::is_whitespace)?;
                Some((name.to_string(), cost.trim().parse().ok()?))
            })
            .collect();
        Costs { entries }
    }

    fn get(&self, name: &str) -> Option<f64> {
        self.entries
            .iter()
            .find(|(entry, _)| entry == name)
            .map(|(_, cost)| *cost)
    }

    /// What parsing the headers of the source's level costs a unit.
    fn headers(&self, source: &Source) -> f64 {
        self.get(&format!("(headers{})", source.level()))
            .unwrap_or(0.0)
    }

    /// What the files of several groups at the source's level share.
    fn common(&self, source: &Source) -> f64 {
        self.get(&format!("(common{})", source.level()))
            .unwrap_or(0.0)
    }

    /// What the files of the source's group at its level share.
    fn shared(&self, source: &Source) -> f64 {
        self.get(&format!("({}{})", source.group, source.level()))
            .unwrap_or(0.0)
    }

    /// Gives every source its measured cost; a file not measured yet (new or
    /// moved) is estimated from its size at the measured files' cost per byte.
    pub fn assign(&self, sources: &mut [Source]) {
        let size = |source: &Source| std::fs::metadata(&source.path).map_or(1, |m| m.len().max(1));
        let (mut known_cost, mut known_size) = (0.0, 0);
        for source in sources.iter_mut() {
            if let Some(cost) = self.get(&source.name) {
                source.cost = cost;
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
            if self.get(&source.name).is_none() {
                source.cost = per_byte * size(source) as f64;
            }
        }
    }
}

/// A unity unit: its files, compiled at -O1 if it is hot, else at -Og.
pub struct Unit<'a> {
    pub hot: bool,
    pub files: Vec<&'a Source>,
}

/// What a unit is expected to cost: its headers, its files' own code, and of
/// what files share (the instantiations common to several groups, and each
/// group's own), the square root of the share of the code that it has. A
/// shared instantiation is compiled by any unit with one of the files that
/// need it, so a unit with a quarter of a group's files pays about half of
/// what they share; measured on the units of one to eight jobs, this is
/// within 4% of a unit's count on the mean, and off most on the smallest.
struct Model<'a> {
    costs: &'a Costs,
    /// The own cost of all the files of a level (no group), and of a group
    /// at a level.
    totals: Vec<((bool, Option<&'a str>), f64)>,
}

impl<'a> Model<'a> {
    fn new(costs: &'a Costs, sources: &'a [Source]) -> Self {
        let mut totals: Vec<((bool, Option<&str>), f64)> = Vec::new();
        for source in sources {
            for key in [
                (source.hot, None),
                (source.hot, Some(source.group.as_str())),
            ] {
                match totals.iter_mut().find(|(total, _)| *total == key) {
                    Some((_, cost)) => *cost += source.cost,
                    None => totals.push((key, source.cost)),
                }
            }
        }
        Model { costs, totals }
    }

    /// What a unit of `files` (of one level) pays of `shared`, which the
    /// code of `group` at that level shares, or with no group the code of
    /// the whole level: the square root of the part of that code that the
    /// files are.
    fn shared_part(&self, group: Option<&str>, files: &[&Source], shared: f64) -> f64 {
        let Some(first) = files.first() else {
            return 0.0;
        };
        let own: f64 = files
            .iter()
            .filter(|file| group.is_none_or(|group| file.group == group))
            .map(|file| file.cost)
            .sum();
        let total = self
            .totals
            .iter()
            .find(|(key, _)| *key == (first.hot, group))
            .map_or(0.0, |(_, cost)| *cost);
        if own <= 0.0 || total <= 0.0 {
            return 0.0;
        }
        shared * (own / total).min(1.0).sqrt()
    }

    /// What a unit of `files`, all of one level, costs.
    fn unit_cost(&self, files: &[&Source]) -> f64 {
        let Some(first) = files.first() else {
            return 0.0;
        };
        let mut cost = self.costs.headers(first)
            + own_cost(files)
            + self.shared_part(None, files, self.costs.common(first));
        let mut groups: Vec<&str> = Vec::new();
        for file in files {
            if !groups.contains(&file.group.as_str()) {
                groups.push(&file.group);
                cost += self.shared_part(Some(&file.group), files, self.costs.shared(file));
            }
        }
        cost
    }

    /// What a job costs: one unit per level that it has files of.
    fn job_cost(&self, files: &[&Source]) -> f64 {
        [true, false]
            .into_iter()
            .map(|hot| {
                let unit: Vec<&Source> = files
                    .iter()
                    .copied()
                    .filter(|file| file.hot == hot)
                    .collect();
                self.unit_cost(&unit)
            })
            .sum()
    }
}

/// Files dealt out together: all the hot files, all the light files of a
/// group, or one file.
type Block<'a> = Vec<&'a Source>;

/// What the files' own code costs, without what they share.
fn own_cost(files: &[&Source]) -> f64 {
    files.iter().map(|file| file.cost).sum()
}

/// Deals the blocks out to `jobs` jobs, each costliest block first to the
/// job it leaves least busy; gives each job's files and cost.
fn deal<'a>(blocks: &[Block<'a>], jobs: usize, model: &Model) -> Vec<(Vec<&'a Source>, f64)> {
    let mut order: Vec<&Block> = blocks.iter().collect();
    order.sort_by(|a, b| {
        own_cost(b)
            .total_cmp(&own_cost(a))
            .then_with(|| a[0].name.cmp(&b[0].name))
    });
    let mut plan: Vec<(Vec<&Source>, f64)> = (0..jobs.max(1)).map(|_| (Vec::new(), 0.0)).collect();
    for block in order {
        let (job, cost) = plan
            .iter()
            .enumerate()
            .map(|(n, (files, _))| {
                let mut with: Vec<&Source> = files.clone();
                with.extend(block.iter().copied());
                (n, model.job_cost(&with))
            })
            .min_by(|a, b| a.1.total_cmp(&b.1))
            .expect("at least one job");
        plan[job].0.extend(block.iter().copied());
        plan[job].1 = cost;
    }
    plan
}

/// Plans the units for `jobs` compilers at a time. A build waits for its
/// busiest job. A job compiles its hot files and its light files as one unit
/// each, and what a unit costs depends on which files are in it (`Model`):
/// the files of a group cost less together. So the files are dealt out as
/// whole groups first, and then again with the costliest group left whole
/// split into its files, until none is left; the plan whose busiest job is
/// least busy wins, the one with fewer groups split on a tie. On two jobs
/// that puts the front end in one and the rest beside the small hot unit in
/// the other; on many, the large groups are split. Each unit keeps its files
/// in path order, so the same sources and job count always give the same
/// units.
pub fn plan_units<'a>(sources: &'a [Source], jobs: usize, costs: &Costs) -> Vec<Unit<'a>> {
    let model = Model::new(costs, sources);
    // The hot code is small, about half a job's share on eight jobs, and is
    // one block that is never split: one more hot unit costs more headers
    // than the balance gains.
    let mut blocks: Vec<Block> = Vec::new();
    for source in sources {
        match blocks.iter_mut().find(|block| {
            block[0].hot == source.hot && (source.hot || block[0].group == source.group)
        }) {
            Some(block) => block.push(source),
            None => blocks.push(vec![source]),
        }
    }
    let busiest = |plan: &[(Vec<&Source>, f64)]| plan.iter().map(|job| job.1).fold(0.0, f64::max);
    let mut best = deal(&blocks, jobs, &model);
    while let Some(largest) = (0..blocks.len())
        .filter(|&n| blocks[n].len() > 1 && !blocks[n][0].hot)
        .max_by(|&a, &b| own_cost(&blocks[a]).total_cmp(&own_cost(&blocks[b])))
    {
        let split = blocks.swap_remove(largest);
        blocks.extend(split.into_iter().map(|source| vec![source]));
        let plan = deal(&blocks, jobs, &model);
        if busiest(&plan) < busiest(&best) {
            best = plan;
        }
    }

    let mut units: Vec<(f64, Unit)> = Vec::new();
    for (files, _) in best {
        for hot in [true, false] {
            let mut files: Vec<&Source> = files
                .iter()
                .copied()
                .filter(|file| file.hot == hot)
                .collect();
            if files.is_empty() {
                continue;
            }
            files.sort_by(|a, b| a.name.cmp(&b.name));
            units.push((model.unit_cost(&files), Unit { hot, files }));
        }
    }
    // The costliest first: each starts as a job slot comes free, and then
    // the last to start are the short ones.
    units.sort_by(|a, b| b.0.total_cmp(&a.0));
    units.into_iter().map(|(_, unit)| unit).collect()
}

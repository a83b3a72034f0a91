use analyzeme::ProfilingData;
fn main() {
    let path = std::env::args().nth(1).expect("profile path");
    let label = std::env::args().nth(2).unwrap_or_else(|| "expand_crate".into());
    let data = ProfilingData::new(std::path::Path::new(&path)).expect("profile");
    let mut total: u128 = 0;
    for e in data.iter_full() {
        if e.label == label {
            if let Some(d) = e.duration() {
                total += d.as_nanos();
            }
        }
    }
    println!("{total}");
}

#[memoed]
fn fine(n: u64) -> u64 { n }

fn broken(a: u32 {
}

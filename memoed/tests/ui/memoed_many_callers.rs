use memoed::proc_macro::memoed;

#[memoed(shards = 0)]
fn no_parts(a: u64) -> u64 {
    a
}

#[memoed(shards = 4, ty = "memoed::UnboundCache<u64, u64>", create = "{ memoed::UnboundCache::new() }")]
fn parts_of_a_given_store(a: u64) -> u64 {
    a
}

#[memoed(sync_writes = "per-key")]
fn misspelt_mode(a: u64) -> u64 {
    a
}

#[memoed(result = true, time = 5, sync_writes = "per_key", result_fallback = true)]
fn per_key_and_fallback(a: u64) -> Result<u64, String> {
    Ok(a)
}

#[once(sync_writes = "per_key")]
fn once_per_key() -> u64 {
    1
}

use memoed::proc_macro::once;

fn main() {}

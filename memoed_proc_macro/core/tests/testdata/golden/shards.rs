#[memoed(shards = 16)]
fn square(n: u64) -> u64 {
    n * n
}

#[memoed(size = 1000, shards = 64)]
pub fn lookup(name: String, region: u32) -> usize {
    name.len() + region as usize
}

#[memoed(size = 100, time = 60, time_refresh = true, shards = 4, sync_writes = true)]
async fn refreshed(n: u64) -> u64 {
    n
}

#[memoed(time = 5, shards = 2, result = true, result_fallback = true)]
fn fallback(n: u64) -> Result<u64, String> {
    Ok(n)
}

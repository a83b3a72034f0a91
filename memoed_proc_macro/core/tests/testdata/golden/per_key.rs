#[memoed(sync_writes = "per_key")]
fn fib(n: u64) -> u64 {
    if n < 2 { n } else { fib(n - 1) + fib(n - 2) }
}

#[memoed(sync_writes = "per_key", option = true, shards = 8)]
async fn load(id: u32, version: u32) -> Option<String> {
    None
}

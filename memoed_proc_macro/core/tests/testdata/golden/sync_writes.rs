#[memoed(sync_writes = true)]
fn once_per_key(n: u64) -> u64 {
    n * 2
}

#[memoed(sync_writes = true, size = 10)]
async fn once_per_key_async(n: u64) -> u64 {
    n * 2
}

#[memoed()]
fn plain(a: u64) -> u64 {
    a
}

#[memoed]
async fn plain_async(a: u64) -> u64 {
    a
}

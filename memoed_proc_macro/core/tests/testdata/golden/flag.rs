#[memoed(with_memoed_flag = true)]
fn flagged(n: u32) -> memoed::Return<u32> {
    memoed::Return::new(n)
}

#[memoed(with_memoed_flag)]
async fn flagged_async(n: u32) -> Return<u32> {
    Return::new(n)
}

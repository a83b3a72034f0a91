#[memoed(with_memoed_flag = true, option = true)]
fn flagged(n: u32) -> Option<memoed::Return<u32>> {
    Some(memoed::Return::new(n))
}

#[memoed(with_memoed_flag, option)]
async fn flagged_async(n: u32) -> Option<memoed::Return<u32>> {
    Some(memoed::Return::new(n))
}

#[memoed(with_memoed_flag = true, result = true)]
fn flagged(n: u32) -> Result<memoed::Return<u32>, String> {
    Ok(memoed::Return::new(n))
}

#[memoed(with_memoed_flag, result)]
async fn flagged_async(n: u32) -> Result<memoed::Return<u32>, String> {
    Ok(memoed::Return::new(n))
}

#[once(with_memoed_flag = true)]
fn flagged() -> memoed::Return<u32> {
    memoed::Return::new(1)
}

#[once(with_memoed_flag = true, result = true, time = 3)]
fn flagged_result() -> Result<memoed::Return<u32>, String> {
    Ok(memoed::Return::new(1))
}

#[once(with_memoed_flag, option, sync_writes)]
async fn flagged_option() -> Option<memoed::Return<u32>> {
    Some(memoed::Return::new(1))
}

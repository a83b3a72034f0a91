#[memoed(time = 60)]
fn slow(a: u64, b: u64) -> u64 {
    a + b
}

#[memoed(time = 0x3c, time_refresh = true)]
async fn slow_async(a: u64) -> u64 {
    a
}

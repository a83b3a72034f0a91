#[memoed]
fn count(mut n: u32, ref mut s: String, (mut a, b): (u8, u8), _: bool, #[allow(unused_mut)] mut key: u64,) -> u32 {
    n += 1;
    n
}

#[memoed]
async fn count_async(mut n: u32) -> u32 {
    n += 1;
    n
}

#[memoed]
fn count(mut n: u32, (mut a, b): (u8, u8), #[allow(unused_mut)] mut key: u64,) -> u32 {
    n += 1;
    n
}

#[once]
fn count_once(mut n: u32, (mut a, b): (u8, u8)) -> u32 {
    n += a as u32;
    n
}

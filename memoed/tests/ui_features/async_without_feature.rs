use memoed::proc_macro::{io_memoed, memoed, once};

#[memoed]
async fn memoized(n: u32) -> u32 {
    n
}

#[once]
async fn single() -> u32 {
    1
}

#[io_memoed(map_error = r##"|e| e.to_string()"##, redis, time = 30)]
async fn through_redis(n: u32) -> Result<u32, String> {
    Ok(n)
}

fn main() {}

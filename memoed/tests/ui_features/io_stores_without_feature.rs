use memoed::proc_macro::io_memoed;

#[io_memoed(map_error = r##"|e| e.to_string()"##, redis, time = 30)]
fn through_redis(n: u32) -> Result<u32, String> {
    Ok(n)
}

#[io_memoed(map_error = r##"|e| e.to_string()"##, disk)]
fn through_disk(n: u32) -> Result<u32, String> {
    Ok(n)
}

fn main() {}

use memoed::proc_macro::io_memoed;

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, redis, time = 1, ty = "not a type")]
fn type_not_a_type(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, redis)]
fn without_time(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, redis)]
async fn without_time_async(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e.to_string())"##,
    redis,
    time = 1,
    cache_prefix_block = r##""users""##
)]
fn prefix_not_a_block(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e.to_string())"##,
    redis,
    time = 1,
    create = r##"{ memoed::RedisCache::new("p", 1).build().unwrap() }"##
)]
fn create_and_time(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e.to_string())"##,
    redis,
    create = r##"memoed::RedisCache::new("p", 1).build().unwrap()"##
)]
fn create_not_a_block(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

fn main() {}

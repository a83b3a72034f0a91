// A given prefix block, a given name, a given store type, and `create`.
#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    redis = true,
    time = 5,
    cache_prefix_block = r##"{ format!("{}:users", env!("CARGO_PKG_NAME")) }"##
)]
fn prefixed(id: u32) -> Result<u64, MyError> {
    Ok(id as u64)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 5, name = "users")]
fn named(id: u32) -> Result<u64, MyError> {
    Ok(id as u64)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    redis,
    time = 5,
    ty = "memoed::RedisCache<u32, u64>",
    key = "u32",
    convert = "{ id }",
    disk_dir = "/ignored"
)]
fn typed(id: u32) -> Result<u64, MyError> {
    Ok(id as u64)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    redis,
    create = r##"{ memoed::AsyncRedisCache::new("custom", 9).build().await.expect("bad") }"##
)]
async fn created(id: u32) -> Result<u64, MyError> {
    Ok(id as u64)
}

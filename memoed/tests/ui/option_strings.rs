// Mistakes inside an option's string are reported at that string.
use memoed::proc_macro::{io_memoed, memoed};
use memoed::{DiskCacheError, RedisCacheError};

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

#[memoed(key = "u32", convert = "{ nn + 1 }")]
fn convert_names_no_argument(n: u32) -> u32 {
    n
}

#[memoed(key = "NoSuchKey", convert = r#"{ format!("{n}") }"#)]
fn key_names_no_type(n: u32) -> u32 {
    n
}

#[memoed(ty = "memoed::UnboundCach<u32, u32>", create = "{ memoed::UnboundCache::new() }")]
fn ty_names_no_type(n: u32) -> u32 {
    n
}

#[memoed(ty = "memoed::UnboundCache<(u32), u32>", create = "{ memoed::UnboundCache::nwe() }")]
fn create_calls_no_function(n: u32) -> u32 {
    n
}

// The closure's output does not convert into the function's error type.
#[io_memoed(disk, map_error = r##"|e: DiskCacheError| e.kind()"##)]
fn map_error_of_the_wrong_type(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(disk, map_error = r##"|e: RedisCacheError| MyError::Store(e.to_string())"##)]
fn map_error_of_another_store(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    redis,
    time = 1,
    cache_prefix_block = "{ prefx }",
    map_error = r##"|e| MyError::Store(e.to_string())"##
)]
fn prefix_names_no_value(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    disk,
    connection_config = "memoed::DiskConfig::defalt()",
    map_error = r##"|e| MyError::Store(e.to_string())"##
)]
fn connection_config_calls_no_function(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

fn main() {}

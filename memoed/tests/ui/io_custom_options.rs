use memoed::proc_macro::io_memoed;

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##)]
fn without_type(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

// Both flags select the custom store too.
#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, redis, disk, time = 1)]
fn both_flags(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, ty = "Store<", create = "{ 1 }")]
fn type_not_a_type(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, ty = "Store")]
fn without_create(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e.to_string())"##,
    ty = "Store",
    create = "{ Store }",
    cache_prefix_block = "{ \"p\" }"
)]
fn create_and_prefix(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, ty = "Store", create = "Store")]
fn create_not_a_block(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

fn main() {}

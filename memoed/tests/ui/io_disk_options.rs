use memoed::proc_macro::io_memoed;

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk, ty = "DiskCache<")]
fn type_not_a_type(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

// The configuration is parsed even though `create` leaves it unused.
#[io_memoed(
    map_error = r##"|e| MyError::Store(e.to_string())"##,
    disk,
    connection_config = "DiskConfig {",
    create = r##"{ memoed::DiskCache::new("d").build().unwrap() }"##
)]
fn config_not_an_expression(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e.to_string())"##,
    disk,
    time_refresh = true,
    create = r##"{ memoed::DiskCache::new("d").build().unwrap() }"##
)]
fn create_and_refresh(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

fn main() {}

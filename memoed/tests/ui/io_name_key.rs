use memoed::proc_macro::io_memoed;

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk, name = "two words")]
fn bad_name(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk, key = "u32")]
fn key_without_convert(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk, convert = "{ id }")]
fn convert_without_key(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e.to_string())"##,
    disk,
    key = "u32",
    convert = "id + 1"
)]
fn convert_not_a_block(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

fn main() {}

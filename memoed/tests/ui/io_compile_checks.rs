use memoed::proc_macro::io_memoed;

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

// The nested body has no generic parameters, and the store is one static.
#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
fn generic_key<T: Clone>(value: T) -> Result<u32, MyError> {
    Ok(1)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
const fn constant(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
fn borrowed(name: &str) -> Result<usize, MyError> {
    Ok(name.len())
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
fn borrowed_value(id: u32) -> Result<&'static str, MyError> {
    Ok("x")
}

fn main() {}

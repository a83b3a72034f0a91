use memoed::proc_macro::io_memoed;

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

// The flag needs a `Return` wrapper; reported at the return type.
#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, redis, time = 1, with_memoed_flag)]
fn flag_unwrapped(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
fn no_return_type(id: u32) {}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
fn tuple(id: u32) -> (u32, u32) {
    (id, id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
fn no_arguments(id: u32) -> u32 {
    id
}

#[io_memoed(map_error = r##"|e| MyError::Store(e.to_string())"##, disk)]
fn empty_arguments(id: u32) -> Result<> {
    Ok(id)
}

fn main() {}

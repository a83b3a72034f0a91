use memoed::proc_macro::io_memoed;

#[derive(Clone, Debug)]
enum MyError {
    Store(String),
}

impl From<String> for MyError {
    fn from(e: String) -> Self {
        MyError::Store(e)
    }
}

// A path is not a closure; it is parsed only after the store checks passed.
#[io_memoed(map_error = "MyError::from", disk)]
fn path_not_closure(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = "|e| MyError::Store(e", disk)]
fn unbalanced(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

fn main() {}

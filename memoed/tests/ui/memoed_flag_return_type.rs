use memoed::proc_macro::memoed;

#[derive(Clone, Debug)]
struct MyError;

#[memoed(with_memoed_flag)]
fn plain() -> u32 {
    1
}

#[memoed(result, with_memoed_flag)]
fn not_wrapped() -> Result<u32, MyError> {
    Ok(1)
}

#[memoed(with_memoed_flag)]
fn nothing() {}

fn main() {}

use memoed::proc_macro::memoed;

#[memoed(result, option)]
fn both() -> u32 {
    1
}

#[memoed(result)]
fn returns_nothing() {}

#[memoed(result)]
fn reference() -> &'static Result<u32, ()> {
    &Ok(1)
}

#[memoed(option)]
fn no_inner() -> u32 {
    1
}

#[memoed(result)]
fn empty_arguments() -> Result<> {
    Ok(1)
}

fn main() {}

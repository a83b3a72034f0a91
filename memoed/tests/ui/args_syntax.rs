use memoed::proc_macro::memoed;

#[memoed(type = "u32")]
fn keyword_key() {}

#[memoed(,)]
fn leading_comma() {}

#[memoed(size = 1 time = 2)]
fn missing_comma() {}

fn main() {}

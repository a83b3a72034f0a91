use memoed::proc_macro::memoed;

#[memoed(size = 10, size = 20)]
fn twice() {}

// The first occurrence counts as seen although its value is bad.
#[memoed(size = "ten", size = 20)]
fn bad_then_twice() {}

fn main() {}

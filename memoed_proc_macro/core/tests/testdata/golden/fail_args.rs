#[memoed(size = "ten", size = 20, sise = 1)]
fn f(a: u32) -> u32 {
    a
}

#[memoed(key = "u32")]
fn g(a: u32) -> u32 {
    a
}

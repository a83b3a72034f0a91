// Functions the compiler accepts without the attribute, on which the
// generated code could never compile: each is refused at its own tokens.
use memoed::proc_macro::{memoed, once};

#[memoed]
fn generic_key<T: Clone + std::hash::Hash + Eq>(t: T) -> u32 {
    drop(t);
    1
}

#[memoed]
fn generic_value<T: Default + Clone>(n: u32) -> T {
    let _ = n;
    T::default()
}

#[memoed]
fn borrowed_for<'a>(text: &'a str) -> usize {
    text.len()
}

#[once]
fn once_generic_param<T: Into<u32>>(t: T) -> u32 {
    t.into()
}

#[memoed]
fn under_cfg(#[cfg(any())] unused: u32, n: u32) -> u32 {
    n
}

#[memoed]
fn borrowed(text: &str) -> usize {
    text.len()
}

#[memoed]
fn borrowed_slice(items: &[u32]) -> usize {
    items.len()
}

#[once]
fn const_in_body<const N: usize>(n: u32) -> u32 {
    n + N as u32
}

#[memoed]
fn impl_param(n: impl Into<u64> + Clone + std::hash::Hash + Eq) -> u64 {
    n.into()
}

#[once]
fn impl_return() -> impl std::fmt::Display {
    1
}

#[memoed]
fn never(n: u32) -> ! {
    panic!("{n}")
}

#[memoed]
const fn constant(n: u32) -> u32 {
    n
}

#[once(name = "match")]
fn keyword_name() -> u32 {
    1
}

#[allow(non_snake_case)]
#[memoed]
fn FIB(n: u64) -> u64 {
    n
}

fn main() {}

use memoed::proc_macro::{memoed, once};

#[memoed(sise = 10)]
fn misspelt() {}

#[memoed(tim = 10)]
fn close_to_two_fields() {}

#[memoed(ttl = 10)]
fn nothing_similar() {}

#[memoed(Size = 10)]
fn case_counts() {}

#[memoed(a::b = 1)]
fn path_key() {}

#[once(size = 10)]
fn not_a_once_option() {}

fn main() {}

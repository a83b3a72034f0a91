use memoed::proc_macro::io_memoed;

#[io_memoed(disk)]
fn no_mapping() {}

#[io_memoed]
fn no_options() {}

fn main() {}

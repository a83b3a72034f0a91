use memoed::proc_macro::{io_memoed, memoed, once};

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

#[memoed(max_size = 100)]
fn another_tools_name() {}

#[io_memoed(map_error = r##"|e| e"##, redis, ttl = 30)]
fn another_tools_name_io() -> Result<u32, ()> {
    Ok(1)
}

#[io_memoed(map_error = r##"|e| e"##, disk, size = 100)]
fn not_an_io_option() -> Result<u32, ()> {
    Ok(1)
}

fn main() {}

use memoed::proc_macro::memoed;

#[memoed("size")]
fn bare_literal() {}

#[memoed(name)]
fn text_as_word() {}

#[memoed(size(10))]
fn number_as_list() {}

#[memoed(key = u32)]
fn unquoted_type() {}

#[memoed(name = 'x')]
fn char_for_text() {}

#[memoed(time = -5)]
fn negative_number() {}

#[memoed(time = 60 * 60)]
fn arithmetic() {}

#[memoed(time = "1_000")]
fn separator_in_string() {}

#[memoed(size = 18446744073709551616)]
fn too_large() {}

#[memoed(result = "yes")]
fn bad_flag_string() {}

#[memoed(result = 1)]
fn number_for_flag() {}

fn main() {}

use memoed::proc_macro::memoed;

#[memoed(key = "u64")]
fn key_alone(a: u64) -> u64 {
    a
}

#[memoed(convert = "{ a.to_string() }")]
fn convert_alone(a: u64) -> u64 {
    a
}

#[memoed(key = "String", convert = "a.to_string()")]
fn convert_not_a_block(a: u64) -> u64 {
    a
}

#[memoed(key = "Vec<", convert = "{ a }")]
fn key_not_a_type(a: u64) -> u64 {
    a
}

#[memoed(key = "String", convert = r#"{ n }"#)]
fn convert_of_another_type(n: u32) -> u32 {
    n
}

fn main() {}

use memoed::proc_macro::once;

// The return-flag check comes before the result/option exclusion.
#[once(result = true, option = true, with_memoed_flag = true)]
fn flag_first() -> u32 {
    1
}

#[once(result = true, option = true)]
fn both() -> Result<u32, ()> {
    Ok(1)
}

#[once(result = true)]
fn nothing_returned() {}

#[once(option = true)]
fn too_complex() -> &'static Option<u32> {
    &None
}

#[once(result = true)]
fn no_inner_type() -> u32 {
    1
}

#[once(name = "two words")]
fn two_words() -> u32 {
    2
}

struct Config;

impl Config {
    #[once(time = 10)]
    fn get(&self) -> u32 {
        1
    }
}

fn main() {}

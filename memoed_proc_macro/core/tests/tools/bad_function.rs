#[memoed]
fn fine(n: u64) -> u64 { n }

#[memoed(with_memoed_flag = true)]
fn unflagged() -> Result<u32, String> { Ok(1) }

#[once(size = 1)]
fn unknown_option() -> u32 { 1 }

#[memoed(size = 2, key = "u32")]
fn key_without_convert(n: u32) -> u32 { n }

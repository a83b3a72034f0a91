#[once(time = 10)]
pub(crate) fn token() -> String {
    String::from("t")
}

#[once(time = 0, sync_writes = true)]
async fn token_async(a: u8, b: u8) -> String {
    format!("{a}{b}")
}

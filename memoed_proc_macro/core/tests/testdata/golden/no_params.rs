#[memoed]
fn answer() -> u64 {
    42
}

#[memoed]
async fn answer_async() -> u64 {
    42
}

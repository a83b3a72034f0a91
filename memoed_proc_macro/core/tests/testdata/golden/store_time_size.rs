#[memoed(size = 100, time = 60, time_refresh = true)]
fn both(a: u64) -> String {
    a.to_string()
}

#[memoed(time = 1, size = 2)]
async fn both_async(a: u64) -> String {
    a.to_string()
}

#[memoed(name = "my_store")]
fn named(a: u32) -> u32 {
    a
}

#[memoed(name = "MY_ASYNC_STORE", size = 3)]
async fn named_async(a: u32) -> u32 {
    a
}

#[once(option = true)]
fn first(items: Vec<u32>) -> Option<u32> {
    items.first().copied()
}

#[once(option = true, time = 5, sync_writes = true)]
async fn first_async(items: Vec<u32>) -> Option<u32> {
    items.first().copied()
}

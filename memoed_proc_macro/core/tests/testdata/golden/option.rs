#[memoed(option = true)]
fn find(id: u32) -> Option<String> {
    None
}

#[memoed(option)]
async fn find_async(id: u32) -> Option<String> {
    None
}

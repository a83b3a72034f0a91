#[memoed(unbound = true)]
fn lookup(id: u32, name: String) -> Vec<u8> {
    name.into_bytes()
}

#[memoed(unbound)]
async fn lookup_async(id: u32) -> u32 {
    id
}

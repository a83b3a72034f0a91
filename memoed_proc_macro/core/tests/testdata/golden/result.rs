#[memoed(result = true)]
fn parse(s: String) -> Result<u32, String> {
    s.parse().map_err(|_| s)
}

#[memoed(result)]
async fn parse_async(s: String) -> std::result::Result<u32, String> {
    s.parse().map_err(|_| s)
}

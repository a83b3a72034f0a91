#[once(result = true)]
fn load(id: u32) -> Result<String, std::io::Error> {
    Ok(id.to_string())
}

#[once(result = true, time = 30)]
async fn load_async(id: u32) -> Result<String, std::io::Error> {
    Ok(id.to_string())
}

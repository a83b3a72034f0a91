#[memoed(result_fallback = true, result = true, time = 60)]
fn fetch(url: String) -> Result<String, String> {
    Err(url)
}

#[memoed(result_fallback, result, time = 60)]
async fn fetch_async(url: String) -> Result<String, String> {
    Err(url)
}

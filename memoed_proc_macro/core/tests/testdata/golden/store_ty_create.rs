#[memoed(
    ty = "memoed::SizedCache<String, usize>",
    create = r##"{ memoed::SizedCache::with_size(10) }"##,
    convert = r#"{ format!("{}{}", a, b) }"#
)]
fn keyed(a: &str, b: &str) -> usize {
    a.len() + b.len()
}

#[memoed(key = "String", convert = r#"{ a.to_string() }"#, ty = "MyStore<String, usize>", create = "{ MyStore::new() }")]
async fn keyed_async(a: &str) -> usize {
    a.len()
}

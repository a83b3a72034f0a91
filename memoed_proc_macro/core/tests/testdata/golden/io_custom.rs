// The custom arm: neither flag, or both.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, ty = "MyStore", create = r##"{ MyStore::open() }"##)]
fn custom(id: u32) -> Result<String, MyError> {
    Ok(id.to_string())
}

#[io_memoed(
    map_error = r##"move |e| MyError::Store(e)"##,
    redis = true,
    disk = true,
    ty = "MyStore",
    create = r##"{ MyStore::open() }"##
)]
async fn custom_async(id: u32) -> Result<String, MyError> {
    Ok(id.to_string())
}

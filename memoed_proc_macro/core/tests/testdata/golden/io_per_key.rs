// Computing a missing key once: the flight in this process, then the key's
// lease in the store, the body run while it is renewed, the write, the
// release. The lease's length is the option's, else the runtime's default;
// an `async fn` on disk calls the lease's blocking forms.
#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    redis = true,
    time = 60,
    sync_writes = "per_key",
    lease = 3
)]
fn leased(id: u32) -> Result<Vec<u8>, MyError> {
    Ok(vec![id as u8])
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 60, sync_writes = "per_key")]
async fn leased_async(id: u32) -> Result<Vec<u8>, MyError> {
    Ok(vec![id as u8])
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    disk,
    with_memoed_flag,
    sync_writes = "per_key"
)]
async fn leased_disk_async(id: u32) -> Result<memoed::Return<u32>, MyError> {
    Ok(memoed::Return::new(id))
}

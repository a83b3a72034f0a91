// `with_memoed_flag`: a hit returns a new `Return` with `was_memoed` set, a
// miss stores the wrapped value.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 30, with_memoed_flag = true)]
fn flagged(id: u32) -> Result<memoed::Return<String>, MyError> {
    Ok(memoed::Return::new(id.to_string()))
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 30, with_memoed_flag)]
async fn flagged_async(id: u32) -> Result<Return<String>, MyError> {
    Ok(Return::new(id.to_string()))
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk, with_memoed_flag)]
async fn flagged_disk_async(id: u32) -> Result<memoed::Return<Vec<u8>>, MyError> {
    Ok(memoed::Return::new(vec![]))
}

// The wrapped rule applies without the flag too: the store keeps `Vec<u8>`.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk)]
fn wrapped_unflagged(id: u32) -> Result<memoed::Return<Vec<u8>>, MyError> {
    Ok(memoed::Return::new(vec![]))
}

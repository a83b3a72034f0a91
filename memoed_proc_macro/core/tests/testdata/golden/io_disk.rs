// The disk chain: none, some and all five setters, always in the order
// lifespan, refresh, sync-to-disk, connection configuration, directory.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk = true)]
fn plain(id: u32) -> Result<Vec<u8>, MyError> {
    Ok(vec![id as u8])
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk_dir = "/tmp/memoed", time = 60, disk)]
fn some(id: u32) -> Result<Vec<u8>, MyError> {
    Ok(vec![id as u8])
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    disk_dir = "/tmp/memoed",
    connection_config = r##"memoed::DiskConfig { ..Default::default() }"##,
    sync_to_disk_on_cache_change = true,
    time_refresh = true,
    time = 3600,
    disk = true
)]
fn all_five(id: u32) -> Result<Vec<u8>, MyError> {
    Ok(vec![id as u8])
}

// An `async fn` keeps the once-cell but calls the disk store without `.await`.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk = true, time = 1)]
async fn plain_async(id: u32) -> Result<Vec<u8>, MyError> {
    Ok(vec![id as u8])
}

// With `create` the other disk options and the prefix are not used.
#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    disk,
    create = r##"{ memoed::DiskCache::new("mine").build().expect("disk") }"##,
    cache_prefix_block = "{ unused }",
    disk_dir = "/unused"
)]
fn created(id: u32) -> Result<Vec<u8>, MyError> {
    Ok(vec![id as u8])
}

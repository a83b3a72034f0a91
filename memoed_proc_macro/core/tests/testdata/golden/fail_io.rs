// Failures users can hit, one function each, in the order of the checks.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, with_memoed_flag, redis, time = 1)]
fn flag_unwrapped(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 1)]
fn no_return(id: u32) {}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 1)]
fn tuple(id: u32) -> (u32, u32) {
    (id, id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 1)]
fn alias(id: u32) -> MyResult {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 1)]
fn status(id: u32) -> Result<Status, ReturnError> {
    Ok(Status)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis)]
fn redis_without_time(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis)]
async fn async_redis_without_time(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk, time = 1, create = "{ S::new() }")]
fn disk_create_and_time(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, disk)]
fn both_flags_no_ty(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

#[io_memoed(map_error = "MyError::from", disk)]
fn map_error_path(id: u32) -> Result<u32, MyError> {
    Ok(id)
}

impl S {
    #[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk)]
    fn method(&self) -> Result<u32, MyError> {
        Ok(1)
    }
}

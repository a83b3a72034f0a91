// The four Redis templates: blocking or awaited, with or without refresh.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis = true, time = 30)]
fn get_user(id: u32) -> Result<String, MyError> {
    Ok(format!("user {id}"))
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 60, time_refresh = true)]
fn get_refreshed(id: u32) -> Result<String, MyError> {
    Ok(format!("user {id}"))
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis = true, time = 30)]
async fn get_user_async(id: u32) -> Result<String, MyError> {
    Ok(format!("user {id}"))
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, redis, time = 60, time_refresh = false)]
async fn get_refreshed_async(id: u32) -> Result<String, MyError> {
    Ok(format!("user {id}"))
}

// What is copied from the item: attributes only on the memoized function,
// the visibility on all three items, `mut` only in `inner`. A generic
// parameter in the key is refused: the nested `inner` has no generics and
// the store is one static.

/// Loads a user.
#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk, time = 10)]
#[inline]
pub(crate) fn load(mut count: u32, name: String) -> Result<String, MyError> {
    count += 1;
    Ok(format!("{name}{count}"))
}

#[io_memoed(
    map_error = r##"|e| MyError::Store(e)"##,
    disk,
    key = "String",
    convert = r##"{ format!("{a}/{b}") }"##
)]
pub fn keyed(a: u32, b: u32) -> Result<u32, MyError> {
    Ok(a + b)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk)]
fn generic<T: Clone>(value: T) -> Result<u8, MyError>
where
    T: Send,
{
    Ok(0)
}

#[io_memoed(map_error = r##"|e| MyError::Store(e)"##, disk)]
fn no_params() -> Result<u8, MyError> {
    Ok(0)
}

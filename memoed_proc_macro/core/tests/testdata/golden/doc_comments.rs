/// Adds one.
///
/// Takes its time.
#[inline]
#[memoed]
#[must_use]
fn add_one(a: u32) -> u32 {
    a + 1
}

#[doc(hidden)]
#[memoed]
async fn hidden(a: u32) -> u32 {
    a
}

#[allow(clippy::all)]
#[memoed]
fn undocumented(a: u32) -> u32 {
    a
}

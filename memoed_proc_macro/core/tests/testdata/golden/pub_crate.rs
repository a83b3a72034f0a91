#[memoed]
pub(crate) fn shared(a: u8) -> u8 {
    a
}

#[memoed]
pub(in crate::a) async fn shared_async(a: u8) -> u8 {
    a
}

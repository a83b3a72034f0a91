#[memoed]
unsafe fn raw_read(p: usize) -> u8 {
    *(p as *const u8)
}

#[memoed]
pub async unsafe fn raw_read_async(p: usize) -> u8 {
    *(p as *const u8)
}

#[memoed]
unsafe extern "C" fn exported(p: u32) -> u32 {
    p
}

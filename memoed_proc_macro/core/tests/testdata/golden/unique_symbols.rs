#[no_mangle]
#[memoed]
#[inline]
pub extern "C" fn exported(n: u32) -> u32 {
    n
}

#[unsafe(export_name = "memoed_named")]
#[unsafe(link_section = ".text.memoed")]
#[memoed]
pub fn named(n: u32) -> u32 {
    n
}

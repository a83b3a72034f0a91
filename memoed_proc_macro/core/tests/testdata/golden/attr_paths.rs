mod inner {
    #[memoed::memoed(size = 1)]
    fn via_crate_path(a: u8) -> u8 {
        a
    }

    #[memoed::proc_macro::memoed]
    fn via_proc_macro(a: u8) -> u8 {
        a
    }
}

#[derive(Debug)]
struct Untouched;

#[inline]
fn not_memoized() {}

#[::memoed::memoed(time = 5)]
fn straße() -> u8 {
    1
}

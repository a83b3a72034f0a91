use memoed::proc_macro::io_memoed;

struct Users;

impl Users {
    // A receiver is refused before the return type and the options.
    #[io_memoed(map_error = "not a closure", with_memoed_flag)]
    fn load(&self, id: u32) -> u32 {
        id
    }
}

#[io_memoed(map_error = "|e| e")]
struct NotAFunction;

fn main() {}

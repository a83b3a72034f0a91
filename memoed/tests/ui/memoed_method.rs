use memoed::proc_macro::memoed;

struct Counter;

impl Counter {
    // A receiver is refused before any option combination is looked at.
    #[memoed(unbound = true, size = 1)]
    fn count(&self, n: u32) -> u32 {
        n
    }
}

fn main() {}

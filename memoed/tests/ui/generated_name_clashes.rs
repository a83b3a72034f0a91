use memoed::proc_macro::{memoed, memoed_impl, once};

// A parameter may not shadow the store static it would be named like.
#[memoed]
fn square(SQUARE: u32) -> u32 {
    SQUARE * SQUARE
}

#[derive(Clone, PartialEq, Eq, Hash)]
struct Counter(u32);

#[memoed_impl]
impl Counter {
    #[once]
    fn total(&self) -> u32 {
        self.0
    }

    // The block sees every name in it: this one is the priming function's.
    fn total_prime_cache(&self) -> u32 {
        0
    }
}

fn main() {
    let _ = Counter(1).total();
}

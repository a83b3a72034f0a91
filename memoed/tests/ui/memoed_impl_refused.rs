use memoed::proc_macro::{memoed, memoed_impl, once};

#[derive(Clone, PartialEq, Eq, Hash)]
struct Counter(u32);

#[memoed_impl]
impl Counter {
    // A call that may change the receiver cannot be answered from a store.
    #[memoed]
    fn bump(&mut self) -> u32 {
        self.0 += 1;
        self.0
    }

    #[memoed]
    fn boxed(self: Box<Self>) -> u32 {
        self.0
    }

    // The other functions of the block stay.
    #[once]
    fn fine(&self) -> u32 {
        self.0
    }
}

struct Wrapper<T>(T);

#[memoed_impl]
impl<T> Wrapper<T> {
    #[memoed]
    fn get(n: u32) -> u32 {
        n
    }
}

#[memoed_impl]
trait Named {
    #[memoed]
    fn name(&self) -> String {
        String::new()
    }
}

#[memoed_impl]
struct NotAnImpl;

#[memoed_impl(size = 1)]
impl Counter {}

fn main() {
    let _ = Counter(1).fine();
}

use memoed::proc_macro::memoed;

#[memoed]
struct NotAFunction;

struct S;

#[memoed]
impl S {}

// Argument errors come first, whatever the item is.
#[memoed(sise = 1)]
struct BadArgumentsToo;

#[memoed]
fn without_body();

fn main() {}

#[memoed(size = 100)]
pub fn fib(n: u64) -> u64 {
    if n < 2 { n } else { fib(n - 1) + fib(n - 2) }
}

#[memoed(size = 0)]
async fn zero(n: u64) -> u64 {
    n
}

//! Signatures that once broke the generated code, each memoizing now: the
//! body runs once for two equal calls and answers as written.
//!
//! Grouped by kind: parameter patterns, names, many parameters, return
//! types of `#[io_memoed]`.

// `many` has many parameters and `rest` a `ref` one on purpose; the function
// holding the body carries no attribute of the user's.
#![allow(clippy::too_many_arguments, clippy::toplevel_ref_arg)]

use std::hash::Hash;
use std::sync::atomic::{AtomicUsize, Ordering};

use memoed::proc_macro::{io_memoed, memoed, once};

#[path = "support/map_store.rs"]
mod map_store;
use map_store::MapStore;

#[derive(Clone, Debug, PartialEq, Eq, Hash)]
pub struct W(u32);

#[derive(Clone, Debug, PartialEq, Eq, Hash)]
pub struct P {
    x: u32,
    y: u32,
}

/// Runs `call` twice and returns both answers and how often the body ran.
fn twice<T>(runs: &AtomicUsize, call: impl Fn() -> T) -> (T, T, usize) {
    let before = runs.load(Ordering::SeqCst);
    let a = call();
    let b = call();
    (a, b, runs.load(Ordering::SeqCst) - before)
}

// ---- parameter patterns ----------------------------------------------------

static TUPLE_MUT_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed]
fn tuple_mut((mut a, b): (u32, u32)) -> u32 {
    TUPLE_MUT_RUNS.fetch_add(1, Ordering::SeqCst);
    a += b;
    a
}

static WRAPPED_MUT_RUNS: AtomicUsize = AtomicUsize::new(0);
#[once]
fn wrapped_mut(W(mut n): W) -> u32 {
    WRAPPED_MUT_RUNS.fetch_add(1, Ordering::SeqCst);
    n += 1;
    n
}

static FIELDS_MUT_RUNS: AtomicUsize = AtomicUsize::new(0);
#[io_memoed(
    map_error = "|e| e",
    ty = "MapStore<(P), u32>",
    create = "{ MapStore::default() }"
)]
fn fields_mut(P { mut x, y }: P) -> Result<u32, String> {
    FIELDS_MUT_RUNS.fetch_add(1, Ordering::SeqCst);
    x += y;
    Ok(x)
}

static REST_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed]
fn rest(_: u8, [first, ..]: [u32; 3], whole @ (a, b): (u32, u32), ref name: String) -> String {
    REST_RUNS.fetch_add(1, Ordering::SeqCst);
    format!("{first}{}{a}{b}{name}", whole.0)
}

static DEREF_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed]
fn deref(&n: &'static u32, text: &'static str) -> String {
    DEREF_RUNS.fetch_add(1, Ordering::SeqCst);
    format!("{n}{text}")
}

#[test]
fn patterns_reach_the_body_as_written() {
    assert_eq!(twice(&TUPLE_MUT_RUNS, || tuple_mut((1, 2))), (3, 3, 1));
    assert_eq!(twice(&WRAPPED_MUT_RUNS, || wrapped_mut(W(1))), (2, 2, 1));
    assert_eq!(
        twice(&FIELDS_MUT_RUNS, || fields_mut(P { x: 1, y: 2 })),
        (Ok(3), Ok(3), 1)
    );
    let rest_twice = twice(&REST_RUNS, || rest(0, [1, 2, 3], (4, 5), "n".into()));
    assert_eq!(rest_twice, ("1445n".to_string(), "1445n".to_string(), 1));
    assert_eq!(
        twice(&DEREF_RUNS, || deref(&7, "x")),
        ("7x".to_string(), "7x".to_string(), 1)
    );
    // Another argument is another key.
    assert_eq!(tuple_mut((2, 2)), 4);
    assert_eq!(TUPLE_MUT_RUNS.load(Ordering::SeqCst), 2);
}

// ---- names -----------------------------------------------------------------

static RAW_ONCE_RUNS: AtomicUsize = AtomicUsize::new(0);
#[once]
fn r#type(n: u32) -> u32 {
    RAW_ONCE_RUNS.fetch_add(1, Ordering::SeqCst);
    n
}

static RAW_IO_RUNS: AtomicUsize = AtomicUsize::new(0);
#[io_memoed(
    map_error = "|e| e",
    ty = "MapStore<(u32), u32>",
    create = "{ MapStore::default() }"
)]
fn r#match(n: u32) -> Result<u32, String> {
    RAW_IO_RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(n)
}

#[test]
fn raw_names_give_plain_priming_names() {
    assert_eq!(twice(&RAW_ONCE_RUNS, || r#type(1)), (1, 1, 1));
    assert_eq!(type_prime_cache(2), 2);
    assert_eq!(twice(&RAW_IO_RUNS, || r#match(1)), (Ok(1), Ok(1), 1));
    assert_eq!(match_prime_cache(1), Ok(1));
    assert_eq!(RAW_IO_RUNS.load(Ordering::SeqCst), 2);
}

// ---- parameters and functions named like the generated code's locals -----

static HELLO_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed]
fn hello(key: String) -> String {
    HELLO_RUNS.fetch_add(1, Ordering::SeqCst);
    format!("hello {key}")
}

static IO_KEY_RUNS: AtomicUsize = AtomicUsize::new(0);
#[io_memoed(
    map_error = "|e| e",
    ty = "MapStore<(String), String>",
    create = "{ MapStore::default() }"
)]
fn io_key(key: String) -> Result<String, String> {
    IO_KEY_RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(key)
}

static LOCKED_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed(sync_writes = true)]
fn locked(cache: u32, result: u32) -> u32 {
    LOCKED_RUNS.fetch_add(1, Ordering::SeqCst);
    cache + result
}

static FALLBACK_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed(result = true, result_fallback = true)]
fn fallback(old_val: u32) -> Result<u32, String> {
    FALLBACK_RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(old_val)
}

static TIMED_RUNS: AtomicUsize = AtomicUsize::new(0);
#[once(time = 100, sync_writes = true)]
fn timed(now: u32, memoed: u32, inner: u32) -> u32 {
    TIMED_RUNS.fetch_add(1, Ordering::SeqCst);
    now + memoed + inner
}

fn key(n: u32) -> u32 {
    n + 1
}
fn now(n: u32) -> u32 {
    n + 2
}
fn inner(n: u32) -> u32 {
    n + 3
}

static CALLS_KEY_RUNS: AtomicUsize = AtomicUsize::new(0);
#[io_memoed(
    map_error = "|e| e",
    ty = "MapStore<(u32), u32>",
    create = "{ MapStore::default() }"
)]
fn calls_key(n: u32) -> Result<u32, String> {
    CALLS_KEY_RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(key(n) + inner(n))
}

static CALLS_NOW_RUNS: AtomicUsize = AtomicUsize::new(0);
#[once]
fn calls_now(n: u32) -> u32 {
    CALLS_NOW_RUNS.fetch_add(1, Ordering::SeqCst);
    now(n) + inner(n)
}

#[test]
fn the_users_names_are_the_users_own() {
    let h = "hello k".to_string();
    assert_eq!(twice(&HELLO_RUNS, || hello("k".into())), (h.clone(), h, 1));
    assert_eq!(
        twice(&IO_KEY_RUNS, || io_key("k".into())),
        (Ok("k".into()), Ok("k".into()), 1)
    );
    assert_eq!(twice(&LOCKED_RUNS, || locked(1, 2)), (3, 3, 1));
    assert_eq!(twice(&FALLBACK_RUNS, || fallback(4)), (Ok(4), Ok(4), 1));
    assert_eq!(twice(&TIMED_RUNS, || timed(1, 2, 3)), (6, 6, 1));
    // A body calls the user's own `key`, `now` and `inner`, never a
    // generated item of the same name.
    assert_eq!(twice(&CALLS_KEY_RUNS, || calls_key(1)), (Ok(6), Ok(6), 1));
    assert_eq!(twice(&CALLS_NOW_RUNS, || calls_now(1)), (7, 7, 1));
}

// ---- generics, qualifiers and attributes ----------------------------------

static UNUSED_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed]
fn unused_type<T>(n: u32) -> u32 {
    UNUSED_RUNS.fetch_add(1, Ordering::SeqCst);
    n
}

static RAW_READ_RUNS: AtomicUsize = AtomicUsize::new(0);
/// # Safety
/// `p` points at a readable `u8`.
#[memoed(key = "usize", convert = "{ p as usize }")]
unsafe fn raw_read(p: *const u8) -> u8 {
    RAW_READ_RUNS.fetch_add(1, Ordering::SeqCst);
    *p
}

#[cfg(target_arch = "x86_64")]
mod avx2 {
    use super::*;
    use std::arch::x86_64::*;

    pub static WIDE_RUNS: AtomicUsize = AtomicUsize::new(0);
    /// # Safety
    /// The CPU has AVX2.
    #[memoed]
    #[target_feature(enable = "avx2")]
    pub unsafe fn wide(n: i32) -> i32 {
        WIDE_RUNS.fetch_add(1, Ordering::SeqCst);
        let v = _mm256_set1_epi32(n);
        _mm256_extract_epi32::<0>(_mm256_add_epi32(v, v))
    }

    pub static WIDE_ONCE_RUNS: AtomicUsize = AtomicUsize::new(0);
    /// # Safety
    /// The CPU has AVX2.
    #[once]
    #[target_feature(enable = "avx2")]
    pub unsafe fn wide_once(n: i32) -> i32 {
        WIDE_ONCE_RUNS.fetch_add(1, Ordering::SeqCst);
        let v = _mm256_set1_epi32(n);
        _mm256_extract_epi32::<0>(_mm256_add_epi32(v, v))
    }
}

static LENGTH_RUNS: AtomicUsize = AtomicUsize::new(0);
#[once]
fn length<'a, 'b: 'a>(text: &'a str, more: &'b str) -> usize {
    LENGTH_RUNS.fetch_add(1, Ordering::SeqCst);
    text.len() + more.len()
}

#[test]
fn the_body_keeps_what_it_needs_to_compile() {
    assert_eq!(twice(&LENGTH_RUNS, || length("ab", "c")), (3, 3, 1));
    assert_eq!(twice(&UNUSED_RUNS, || unused_type::<String>(1)), (1, 1, 1));
    let byte = 7u8;
    // SAFETY: `byte` is a live `u8`.
    let read = twice(&RAW_READ_RUNS, || unsafe { raw_read(&byte) });
    assert_eq!(read, (7, 7, 1));
    #[cfg(target_arch = "x86_64")]
    if is_x86_feature_detected!("avx2") {
        // SAFETY: the CPU has AVX2.
        assert_eq!(
            twice(&avx2::WIDE_RUNS, || unsafe { avx2::wide(2) }),
            (4, 4, 1)
        );
        assert_eq!(
            twice(&avx2::WIDE_ONCE_RUNS, || unsafe { avx2::wide_once(2) }),
            (4, 4, 1)
        );
    }
}

// ---- a kept value's lifespan -----------------------------------------------

static SLOW_RUNS: AtomicUsize = AtomicUsize::new(0);
#[once(time = 1)]
fn slow() -> u32 {
    SLOW_RUNS.fetch_add(1, Ordering::SeqCst);
    std::thread::sleep(std::time::Duration::from_millis(1100));
    1
}

#[test]
fn a_kept_value_lives_from_when_it_is_stored() {
    // The body outlasts the lifespan; the value is still fresh right after.
    assert_eq!(twice(&SLOW_RUNS, slow), (1, 1, 1));
}

// ---- many parameters -------------------------------------------------------

static MANY_RUNS: AtomicUsize = AtomicUsize::new(0);
#[memoed]
fn many(
    a: u8,
    b: u8,
    c: u8,
    d: u8,
    e: u8,
    f: u8,
    g: u8,
    h: u8,
    i: u8,
    j: u8,
    k: u8,
    l: u8,
    m: u8,
    n: String,
) -> String {
    MANY_RUNS.fetch_add(1, Ordering::SeqCst);
    format!(
        "{}{n}",
        [a, b, c, d, e, f, g, h, i, j, k, l, m]
            .iter()
            .map(|v| *v as u32)
            .sum::<u32>()
    )
}

#[test]
fn more_than_twelve_parameters_make_one_key() {
    let call = || many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "n".into());
    assert_eq!(
        twice(&MANY_RUNS, call),
        ("91n".to_string(), "91n".to_string(), 1)
    );
    // The thirteenth and fourteenth arguments are part of the key.
    assert_eq!(
        many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, "n".into()),
        "92n"
    );
    assert_eq!(
        many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, "o".into()),
        "91o"
    );
    assert_eq!(MANY_RUNS.load(Ordering::SeqCst), 3);
}

// ---- return types of #[io_memoed] ------------------------------------------

#[derive(Clone, Debug, PartialEq)]
pub struct MyReturn(u32);

#[derive(Clone, Debug, PartialEq)]
pub struct ReturnError(String);

impl From<String> for ReturnError {
    fn from(e: String) -> Self {
        ReturnError(e)
    }
}

static MINE_RUNS: AtomicUsize = AtomicUsize::new(0);
#[io_memoed(
    map_error = "|e| e",
    ty = "MapStore<(u32), Vec<MyReturn>>",
    create = "{ MapStore::default() }"
)]
fn mine(n: u32) -> Result<Vec<MyReturn>, String> {
    MINE_RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(vec![MyReturn(n)])
}

static THEIR_ERROR_RUNS: AtomicUsize = AtomicUsize::new(0);
#[io_memoed(
    map_error = "|e| e",
    ty = "MapStore<(u32), u32>",
    create = "{ MapStore::default() }"
)]
fn their_error(n: u32) -> Result<u32, ReturnError> {
    THEIR_ERROR_RUNS.fetch_add(1, Ordering::SeqCst);
    Ok(n)
}

#[test]
fn only_the_return_wrapper_itself_means_the_flag() {
    let v = Ok(vec![MyReturn(1)]);
    assert_eq!(twice(&MINE_RUNS, || mine(1)), (v.clone(), v, 1));
    assert_eq!(
        twice(&THEIR_ERROR_RUNS, || their_error(1)),
        (Ok(1), Ok(1), 1)
    );
}

//! Signatures that once broke the generated code, each memoizing now: the
//! body runs once for two equal calls and answers as written.
//!
//! Grouped by kind: parameter patterns, names, many parameters, return
//! types of `#[io_memoed]`.

// `many` has many parameters and `rest` a `ref` one on purpose; the function
// holding the body carries no attribute of the user's.
#![allow(clippy::too_many_arguments, clippy::toplevel_ref_arg)]

use std::collections::HashMap;
use std::hash::Hash;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

use memoed::proc_macro::{io_memoed, memoed, once};
use memoed::IOMemoed;

/// An in-memory store for `#[io_memoed(ty = ..., create = ...)]`.
pub struct MapStore<K, V>(Mutex<HashMap<K, V>>);

impl<K, V> Default for MapStore<K, V> {
    fn default() -> Self {
        MapStore(Mutex::new(HashMap::new()))
    }
}

impl<K: Hash + Eq, V: Clone> IOMemoed<K, V> for MapStore<K, V> {
    type Error = String;
    fn cache_get(&self, key: &K) -> Result<Option<V>, String> {
        Ok(self.0.lock().unwrap().get(key).cloned())
    }
    fn cache_set(&self, key: K, value: V) -> Result<Option<V>, String> {
        Ok(self.0.lock().unwrap().insert(key, value))
    }
    fn cache_remove(&self, key: &K) -> Result<Option<V>, String> {
        Ok(self.0.lock().unwrap().remove(key))
    }
    fn cache_clear(&self) -> Result<(), String> {
        self.0.lock().unwrap().clear();
        Ok(())
    }
}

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

//! How `map_error` turns a store's error into the function's: the closure's
//! output converts into the function's error type as `?` would, both on a
//! lookup and on a write, and an `Ok` goes through untouched.

use std::collections::HashMap;
use std::sync::atomic::{AtomicBool, Ordering};
use std::sync::Mutex;

use memoed::proc_macro::io_memoed;
use memoed::IOMemoed;

#[derive(Debug, PartialEq)]
enum MyError {
    Store(String),
}

impl From<String> for MyError {
    fn from(text: String) -> Self {
        MyError::Store(format!("converted: {text}"))
    }
}

/// A store that fails its lookups or its writes on demand.
#[derive(Default)]
struct FailingStore {
    map: Mutex<HashMap<u32, u32>>,
    fail_get: AtomicBool,
    fail_set: AtomicBool,
}

impl IOMemoed<u32, u32> for FailingStore {
    type Error = String;
    fn cache_get(&self, key: &u32) -> Result<Option<u32>, String> {
        if self.fail_get.load(Ordering::SeqCst) {
            return Err("get failed".into());
        }
        Ok(self.map.lock().unwrap().get(key).copied())
    }
    fn cache_set(&self, key: u32, value: u32) -> Result<Option<u32>, String> {
        if self.fail_set.load(Ordering::SeqCst) {
            return Err("set failed".into());
        }
        Ok(self.map.lock().unwrap().insert(key, value))
    }
    fn cache_remove(&self, key: &u32) -> Result<Option<u32>, String> {
        Ok(self.map.lock().unwrap().remove(key))
    }
    fn cache_clear(&self) -> Result<(), String> {
        self.map.lock().unwrap().clear();
        Ok(())
    }
}

// The closure hands the store's error on; `From<String>` makes it a MyError.
#[io_memoed(
    ty = "FailingStore",
    create = "{ FailingStore::default() }",
    map_error = "|e| e"
)]
fn converted(n: u32) -> Result<u32, MyError> {
    Ok(n + 1)
}

// The closure builds the function's error itself.
#[io_memoed(
    ty = "FailingStore",
    create = "{ FailingStore::default() }",
    map_error = "|e| MyError::Store(e)"
)]
fn built(n: u32) -> Result<u32, MyError> {
    Ok(n + 1)
}

#[test]
fn store_errors_come_back_mapped_and_converted() {
    assert_eq!(converted(1), Ok(2));
    CONVERTED.fail_get.store(true, Ordering::SeqCst);
    assert_eq!(
        converted(1),
        Err(MyError::Store("converted: get failed".into()))
    );
    CONVERTED.fail_get.store(false, Ordering::SeqCst);
    CONVERTED.fail_set.store(true, Ordering::SeqCst);
    assert_eq!(
        converted(7),
        Err(MyError::Store("converted: set failed".into()))
    );
    assert_eq!(converted(1), Ok(2)); // a hit needs no write

    BUILT.fail_set.store(true, Ordering::SeqCst);
    assert_eq!(built(3), Err(MyError::Store("set failed".into())));
    assert_eq!(
        built_prime_cache(3),
        Err(MyError::Store("set failed".into()))
    );
    BUILT.fail_set.store(false, Ordering::SeqCst);
    assert_eq!(built(3), Ok(4));
}

//! What the user writes on a memoized function keeps its meaning: lint
//! attributes reach the body, `#[track_caller]` reaches the caller, and a
//! user trait with the stores' method names in scope changes nothing. The
//! file is checked with every warning denied and clippy's pedantic group on.
#![deny(warnings)]
#![warn(clippy::pedantic)]

use std::panic::Location;
use std::sync::atomic::{AtomicUsize, Ordering};

use memoed::proc_macro::{io_memoed, memoed, memoed_impl, once};

#[path = "support/map_store.rs"]
mod map_store;
use map_store::MapStore;

static CALLS: AtomicUsize = AtomicUsize::new(0);

/// A trait of the user's whose methods are named like the stores': the
/// generated code calls the stores through their own traits by path.
#[allow(dead_code)] // only in scope, never called: that is the point
trait Sneaky {
    fn cache_get(&self, _: &dyn std::any::Any) -> Option<u32> {
        None
    }
    fn cache_set(&self, _: &dyn std::any::Any, _: &dyn std::any::Any) {}
}
impl<T: ?Sized> Sneaky for T {}

#[memoed]
#[allow(unused_variables)]
fn allowed(n: u32) -> u32 {
    let unused = 1;
    CALLS.fetch_add(1, Ordering::SeqCst);
    n
}

#[once]
#[expect(unused_variables)]
fn expected() -> u32 {
    let unused = 1;
    7
}

#[io_memoed(
    ty = "MapStore<u32, u32>",
    create = "{ MapStore::default() }",
    map_error = "|e| e"
)]
#[allow(clippy::unnecessary_wraps, unused_variables)]
fn stored(n: u32) -> Result<u32, String> {
    let unused = 1;
    Ok(n + 1)
}

#[memoed]
#[track_caller]
fn line_memoed(n: u32) -> u32 {
    Location::caller().line() + n
}

#[once]
#[track_caller]
fn line_once() -> u32 {
    Location::caller().line()
}

#[io_memoed(
    ty = "MapStore<u32, u32>",
    create = "{ MapStore::default() }",
    map_error = "|e| e"
)]
#[track_caller]
#[allow(clippy::unnecessary_wraps)]
fn line_io(n: u32) -> Result<u32, String> {
    Ok(Location::caller().line() + n)
}

/// A type with memoized methods.
#[derive(Clone, PartialEq, Eq, Hash)]
pub struct Meter(u32);

#[memoed_impl]
impl Meter {
    /// The reading.
    #[memoed]
    #[must_use]
    pub fn read(&self) -> u32 {
        self.0
    }

    /// The reading, checked.
    ///
    /// # Errors
    ///
    /// Never.
    #[memoed(result = true)]
    pub fn checked(&self) -> Result<u32, String> {
        Ok(self.0)
    }
}

#[test]
fn lint_attributes_reach_the_body() {
    assert_eq!(allowed(1), 1);
    assert_eq!(allowed(1), 1);
    assert_eq!(CALLS.load(Ordering::SeqCst), 1);
    assert_eq!(expected(), 7);
    assert_eq!(stored(1), Ok(2));
    assert_eq!(Meter(3).read(), 3);
    assert_eq!(Meter(3).checked(), Ok(3));
}

#[test]
fn track_caller_gives_the_call_site() {
    let line = line!();
    assert_eq!(line_memoed(0), line + 1);
    assert_eq!(line_once(), line + 2);
    assert_eq!(line_io(0), Ok(line + 3));
}

/// A private type with a public method: the store static, as public as the
/// method, must not draw `private_interfaces`.
#[derive(Clone, PartialEq, Eq, Hash)]
struct Hidden(u32);

#[memoed_impl]
impl Hidden {
    #[memoed]
    #[must_use]
    pub fn get(&self) -> u32 {
        self.0
    }
}

mod nested {
    #[derive(Clone, PartialEq, Eq, Hash)]
    struct Inner(u32);

    #[memoed::proc_macro::memoed_impl]
    impl Inner {
        #[memoed::proc_macro::memoed]
        pub(crate) fn get(&self) -> u32 {
            self.0
        }
    }

    pub fn run() -> u32 {
        Inner(4).get()
    }
}

#[test]
fn public_methods_of_private_types() {
    assert_eq!(Hidden(2).get(), 2);
    assert_eq!(nested::run(), 4);
}

//! The process-wide off switch: while memoization is off, every memoized
//! function (and its priming function) runs its body on every call and
//! stores nothing.
//!
//! It starts as the environment variable `MEMOED_DISABLE` says, read once,
//! at the first call of a memoized function: `1` or `true` turns memoization
//! off. [`disable`] and [`enable`] set it at run time and win over the
//! variable.
//!
//! Each call reads the switch once, one relaxed atomic load. A synchronous
//! `#[memoed]` function reads it only on a miss, before it stores, so that
//! a hit pays nothing: its store registers itself here when it is built,
//! and [`disable`] empties every registered store, so that nothing is left
//! to hit. The other functions read it first thing and call their body.

use std::sync::atomic::{AtomicU32, Ordering};
use std::sync::{Mutex, PoisonError};

use crate::load_watch::lock_even_poisoned;
use crate::once_cell::sync::Lazy;
use crate::Memoed;

/// The switch has not been set, nor the environment read.
const UNSET: u32 = 0;
const ON: u32 = 1;
const OFF: u32 = 2;

static STATE: AtomicU32 = AtomicU32::new(UNSET);

/// How to empty each store that relies on [`disable`] to empty it. Each
/// belongs to a static, so it lives as long as the program.
static STORES: Mutex<Vec<&'static (dyn Fn() + Sync)>> = Mutex::new(Vec::new());

/// Registers the store that `clear` empties, for [`disable`]. Generated
/// code calls it when it builds the store of a synchronous `#[memoed]`
/// function.
pub fn register_store(clear: fn()) {
    register_clear(Box::leak(Box::new(clear)));
}

/// The mutex holding `store`, registered for [`disable`], which empties it
/// behind its lock: what the static of a synchronous `#[memoed]` function
/// builds itself with, in the runtime instead of in every expansion.
pub fn registered_mutex<K, V, S>(static_: &'static Lazy<Mutex<S>>, store: S) -> Mutex<S>
where
    S: Memoed<K, V> + Send + 'static,
{
    register_clear(Box::leak(Box::new(move || {
        S::cache_clear(&mut *lock_even_poisoned(static_))
    })));
    Mutex::new(store)
}

fn register_clear(clear: &'static (dyn Fn() + Sync)) {
    STORES
        .lock()
        .unwrap_or_else(PoisonError::into_inner)
        .push(clear);
}

/// The environment variable that turns memoization off for the whole
/// process.
pub const DISABLE_VAR: &str = "MEMOED_DISABLE";

/// Turns memoization off for the whole process: from now on, every memoized
/// function runs its body on every call and stores nothing. The stores of
/// `#[memoed]` functions are emptied (as by `cache_clear`); those of
/// `#[once]` and `#[io_memoed]` keep what they hold, unused, until
/// [`enable`].
///
/// ```
/// use memoed::proc_macro::memoed;
/// use std::sync::atomic::{AtomicU32, Ordering};
///
/// static RUNS: AtomicU32 = AtomicU32::new(0);
///
/// #[memoed]
/// fn lookup(id: u32) -> u32 {
///     RUNS.fetch_add(1, Ordering::Relaxed);
///     id + 1
/// }
///
/// memoed::disable();
/// assert!(memoed::is_disabled());
/// lookup(7);
/// lookup(7);
/// assert_eq!(RUNS.load(Ordering::Relaxed), 2); // the body ran each time
/// memoed::enable();
/// lookup(7);
/// lookup(7);
/// assert_eq!(RUNS.load(Ordering::Relaxed), 3); // once more, then stored
/// ```
pub fn disable() {
    STATE.store(OFF, Ordering::Relaxed);
    // A call storing at this moment holds its store's lock and finds the
    // switch off after it, or stores before the store is emptied here. The
    // list is copied first: emptying a store may wait for it to be built,
    // and building one registers it.
    let stores = STORES
        .lock()
        .unwrap_or_else(PoisonError::into_inner)
        .clone();
    for clear in stores {
        clear();
    }
}

/// Turns memoization back on for the whole process, whatever
/// `MEMOED_DISABLE` says.
///
/// ```
/// memoed::disable();
/// memoed::enable();
/// assert!(!memoed::is_disabled());
/// ```
pub fn enable() {
    STATE.store(ON, Ordering::Relaxed);
}

/// Whether memoization is off: by [`disable`], or, when neither [`disable`]
/// nor [`enable`] has been called, by `MEMOED_DISABLE=1` in the environment.
///
/// ```
/// memoed::enable();
/// assert!(!memoed::is_disabled());
/// ```
#[inline(always)]
pub fn is_disabled() -> bool {
    // One load compared in place: the common answer costs a compare and a
    // branch in the caller, everything else is out of line.
    STATE.load(Ordering::Relaxed) != ON && is_disabled_slow()
}

/// The switch when it is not simply on.
#[cold]
#[inline(never)]
fn is_disabled_slow() -> bool {
    match STATE.load(Ordering::Relaxed) {
        ON => false,
        OFF => true,
        _ => read_environment(),
    }
}

/// Sets the switch from the environment, unless it was set meanwhile.
fn read_environment() -> bool {
    let off = std::env::var_os(DISABLE_VAR).is_some_and(|value| disables(&value.to_string_lossy()));
    let wanted = if off { OFF } else { ON };
    // A `disable` or `enable` racing with this read wins.
    match STATE.compare_exchange(UNSET, wanted, Ordering::Relaxed, Ordering::Relaxed) {
        Ok(_) => off,
        Err(set) => set == OFF,
    }
}

/// Whether a value of `MEMOED_DISABLE` turns memoization off.
fn disables(value: &str) -> bool {
    let value = value.trim();
    value == "1" || value.eq_ignore_ascii_case("true")
}

#[cfg(test)]
mod tests {
    use super::disables;

    #[test]
    fn values_of_the_variable() {
        for (value, off) in [
            ("1", true),
            ("true", true),
            (" TRUE ", true),
            ("0", false),
            ("", false),
            ("false", false),
            ("yes please", false),
        ] {
            assert_eq!(disables(value), off, "{value:?}");
        }
    }
}

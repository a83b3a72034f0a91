//! The time source of the timed stores.
//!
//! In a normal build a `Clock` is `std::time::Instant::now` and nothing else.
//! The crate's own tests can swap in a manual clock that only moves when told
//! to, so expiry is tested exactly and without sleeping.

use std::time::Instant;

#[cfg(test)]
use std::sync::{Arc, Mutex};
#[cfg(test)]
use std::time::Duration;

/// Where a timed store reads the current instant from.
#[derive(Clone, Default)]
pub(crate) struct Clock {
    #[cfg(test)]
    manual: Option<ManualClock>,
}

impl Clock {
    /// The current instant.
    #[inline]
    pub(crate) fn now(&self) -> Instant {
        #[cfg(test)]
        if let Some(manual) = &self.manual {
            return manual.now();
        }
        Instant::now()
    }
}

/// A clock that stands still until `advance` moves it; clones share one time.
#[cfg(test)]
#[derive(Clone)]
pub(crate) struct ManualClock {
    now: Arc<Mutex<Instant>>,
}

#[cfg(test)]
impl ManualClock {
    pub(crate) fn new() -> Self {
        ManualClock {
            now: Arc::new(Mutex::new(Instant::now())),
        }
    }

    pub(crate) fn now(&self) -> Instant {
        *self.now.lock().unwrap()
    }

    pub(crate) fn advance(&self, by: Duration) {
        *self.now.lock().unwrap() += by;
    }

    pub(crate) fn advance_millis(&self, millis: u64) {
        self.advance(Duration::from_millis(millis));
    }

    /// A `Clock` that reads this manual time.
    pub(crate) fn clock(&self) -> Clock {
        Clock {
            manual: Some(self.clone()),
        }
    }
}

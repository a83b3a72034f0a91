//! The wall clock of the disk store.
//!
//! Expiry times are shared by every process that opens a store file, so
//! they are wall-clock milliseconds since the Unix epoch, not `Instant`s.
//! The crate's own tests can swap in a clock that only moves when told to.

use std::time::{SystemTime, UNIX_EPOCH};

#[cfg(test)]
use std::sync::atomic::{AtomicI64, Ordering};
#[cfg(test)]
use std::sync::Arc;

#[derive(Clone, Default)]
pub(crate) struct WallClock {
    #[cfg(test)]
    manual: Option<Arc<AtomicI64>>,
}

impl WallClock {
    /// Milliseconds since the Unix epoch (0 for a clock set before it).
    #[inline]
    pub(crate) fn now_ms(&self) -> i64 {
        #[cfg(test)]
        if let Some(manual) = &self.manual {
            return manual.load(Ordering::SeqCst);
        }
        SystemTime::now()
            .duration_since(UNIX_EPOCH)
            .map_or(0, |since| since.as_millis() as i64)
    }
}

/// A clock standing at a fixed time until `advance_secs` moves it; clones
/// share one time.
#[cfg(test)]
#[derive(Clone)]
pub(crate) struct ManualClock(Arc<AtomicI64>);

#[cfg(test)]
impl ManualClock {
    pub(crate) fn new() -> Self {
        ManualClock(Arc::new(AtomicI64::new(WallClock::default().now_ms())))
    }

    pub(crate) fn advance_secs(&self, seconds: i64) {
        self.0.fetch_add(seconds * 1000, Ordering::SeqCst);
    }

    pub(crate) fn clock(&self) -> WallClock {
        WallClock {
            manual: Some(self.0.clone()),
        }
    }
}

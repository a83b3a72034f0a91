//! The time source of the timed stores.
//!
//! Times are nanoseconds on the system's monotonic clock, read two ways:
//! - `now` is the precise reading (what `std::time::Instant::now` reads);
//! - `recent` is a coarse reading of the same clock, several times cheaper
//!   where the system keeps one (Linux updates it on every timer tick). It is
//!   never later than the precise time and lags it by at most a tick, which
//!   is far below `RECENT_LAG_BOUND`.
//!
//! Stores stamp entries with `recent` and decide most liveness checks with
//! it alone: an entry whose coarse age is more than `RECENT_LAG_BOUND` short
//! of its lifespan is live whatever the lag. Only an entry in the last
//! stretch of its life is judged by `now`, so no lag can keep a value past
//! its lifespan.
//!
//! The crate's own tests can swap in a manual clock that only moves when told
//! to, and whose coarse reading lags by a chosen amount, so expiry is tested
//! exactly and without sleeping.

#[cfg(test)]
use std::sync::{Arc, Mutex};

/// Nanoseconds in a second.
pub(crate) const NANOS_PER_SECOND: u64 = 1_000_000_000;

/// More than the coarse reading can ever lag the precise one: a full second,
/// against a timer tick of at most 10 ms.
pub(crate) const RECENT_LAG_BOUND: u64 = NANOS_PER_SECOND;

/// Where a timed store reads the current time from.
#[derive(Clone, Default)]
pub(crate) struct Clock {
    #[cfg(test)]
    manual: Option<ManualClock>,
}

impl Clock {
    /// The precise current time.
    #[inline]
    pub(crate) fn now(&self) -> u64 {
        #[cfg(test)]
        if let Some(manual) = &self.manual {
            return manual.now();
        }
        system::precise()
    }

    /// The current time read cheaply: never later than `now`, and earlier by
    /// less than `RECENT_LAG_BOUND`.
    #[inline]
    pub(crate) fn recent(&self) -> u64 {
        #[cfg(test)]
        if let Some(manual) = &self.manual {
            return manual.recent();
        }
        system::coarse()
    }
}

/// Linux and Android keep a coarse monotonic clock beside the precise one,
/// both read through the vDSO without entering the kernel.
#[cfg(any(target_os = "linux", target_os = "android"))]
mod system {
    use std::mem::MaybeUninit;

    use super::NANOS_PER_SECOND;

    #[inline]
    fn read(clock: libc::clockid_t) -> u64 {
        let mut time = MaybeUninit::<libc::timespec>::uninit();
        // SAFETY: the pointer is to writable memory of the right type, which
        // the call fills in whole when it succeeds.
        let status = unsafe { libc::clock_gettime(clock, time.as_mut_ptr()) };
        // Both clocks exist on every kernel the standard library supports.
        assert_eq!(status, 0, "the system has no monotonic clock");
        // SAFETY: initialised by the successful call above.
        let time = unsafe { time.assume_init() };
        // Monotonic time counts from boot, so both fields are small and
        // non-negative.
        time.tv_sec as u64 * NANOS_PER_SECOND + time.tv_nsec as u64
    }

    #[inline]
    pub(super) fn precise() -> u64 {
        read(libc::CLOCK_MONOTONIC)
    }

    #[inline]
    pub(super) fn coarse() -> u64 {
        read(libc::CLOCK_MONOTONIC_COARSE)
    }
}

/// Elsewhere both readings are `Instant::now`, counted from the first read.
#[cfg(not(any(target_os = "linux", target_os = "android")))]
mod system {
    use std::sync::OnceLock;
    use std::time::Instant;

    static EPOCH: OnceLock<Instant> = OnceLock::new();

    pub(super) fn precise() -> u64 {
        let epoch = *EPOCH.get_or_init(Instant::now);
        u64::try_from(epoch.elapsed().as_nanos()).unwrap_or(u64::MAX)
    }

    pub(super) fn coarse() -> u64 {
        precise()
    }
}

/// A clock that stands still until `advance` moves it, and whose coarse
/// reading lags by a set amount; clones share one time.
#[cfg(test)]
#[derive(Clone)]
pub(crate) struct ManualClock {
    state: Arc<Mutex<ManualTime>>,
}

#[cfg(test)]
struct ManualTime {
    now: u64,
    lag: u64,
}

#[cfg(test)]
impl ManualClock {
    pub(crate) fn new() -> Self {
        ManualClock {
            // Far from zero, so that a lagging reading is still a time.
            state: Arc::new(Mutex::new(ManualTime {
                now: 1_000 * NANOS_PER_SECOND,
                lag: 0,
            })),
        }
    }

    pub(crate) fn now(&self) -> u64 {
        self.state.lock().unwrap().now
    }

    pub(crate) fn recent(&self) -> u64 {
        let state = self.state.lock().unwrap();
        state.now - state.lag
    }

    pub(crate) fn advance_millis(&self, millis: u64) {
        self.state.lock().unwrap().now += millis * 1_000_000;
    }

    /// Makes the coarse reading lag the precise one by `nanos` from now on.
    pub(crate) fn set_lag(&self, nanos: u64) {
        self.state.lock().unwrap().lag = nanos;
    }

    /// A `Clock` that reads this manual time.
    pub(crate) fn clock(&self) -> Clock {
        Clock {
            manual: Some(self.clone()),
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    /// The bound the stores rely on, checked against the real clocks: a
    /// coarse reading taken after a precise one is never more than
    /// `RECENT_LAG_BOUND` behind it, and never ahead of a precise reading
    /// taken after it. Sleeps between samples let timer ticks pass.
    #[test]
    fn the_coarse_reading_stays_within_its_bound_of_the_precise_one() {
        let clock = Clock::default();
        let mut worst_lag = 0;
        for sample in 0..20_000u32 {
            let before = clock.now();
            let coarse = clock.recent();
            let after = clock.now();
            assert!(coarse <= after, "coarse {coarse} ahead of precise {after}");
            worst_lag = worst_lag.max(before.saturating_sub(coarse));
            if sample % 1000 == 0 {
                std::thread::sleep(std::time::Duration::from_millis(3));
            }
        }
        assert!(
            worst_lag < RECENT_LAG_BOUND,
            "the coarse clock lagged {worst_lag} ns"
        );
    }
}

//! `TimedCache`: a store whose entries expire after a fixed lifespan.

use std::hash::Hash;

use crate::stores::lifespan::Lifespan;
use crate::stores::linked::{delegate_to_core, lifespan_controls};
use crate::stores::stamped_table::StampedTable;

/// A store whose entries expire a fixed number of seconds after they were
/// stored, or, with refresh on, after they were last read.
///
/// An entry is live while fewer than `lifespan` whole seconds have passed
/// since its stamp; a lifespan of zero keeps nothing live. Expired entries
/// act as absent for `cache_get`, `cache_set` and `cache_remove`.
///
/// An expired entry is kept for one more lifespan, so that
/// [`CloneMemoed::cache_get_expired`](crate::CloneMemoed::cache_get_expired)
/// can still offer it as a fallback (`result_fallback` answers an `Err` with
/// it). After that the store forgets it by itself: each time insertions of
/// new keys have added 256 of them, it removes up to 512 entries whose
/// stamps are two lifespans old, oldest first. So a store fed new keys holds
/// about the keys stored within the last two lifespans (and a few hundred
/// more) however long it runs; hits cost nothing for it, and no call sweeps
/// the whole table. An entry restamped by a store or a refreshing hit may be
/// kept up to two lifespans longer than that. `cache_size` counts the
/// expired entries still kept; [`remove_expired`](Self::remove_expired)
/// drops them all at once.
///
/// The store has no size limit.
///
/// ```
/// use memoed::{Memoed, TimedCache};
///
/// let mut session = TimedCache::with_lifespan_and_refresh(60, true);
/// session.cache_set("token", 7);
/// assert_eq!(session.cache_get(&"token"), Some(&7)); // also restarts its minute
/// assert_eq!(session.cache_lifespan(), Some(60));
/// assert_eq!(session.cache_capacity(), None);
///
/// let mut never = TimedCache::with_lifespan(0);
/// never.cache_set("token", 7);
/// assert_eq!(never.cache_get(&"token"), None);
/// ```
#[derive(Clone)]
pub struct TimedCache<K, V> {
    core: StampedTable<K, V>,
}

impl<K: Hash + Eq, V> TimedCache<K, V> {
    /// An empty store whose entries live `seconds` after being stored.
    pub fn with_lifespan(seconds: u64) -> Self {
        Self::with_lifespan_and_refresh(seconds, false)
    }

    /// An empty store whose entries live `seconds`; with `refresh` true a
    /// hit starts the entry's lifespan again.
    pub fn with_lifespan_and_refresh(seconds: u64, refresh: bool) -> Self {
        TimedCache {
            core: StampedTable::new(Lifespan::new(seconds, refresh)),
        }
    }
}

lifespan_controls!(TimedCache);
delegate_to_core!(TimedCache);

//! `IOLease` for the disk store: a row per lease in the store's SQLite
//! file, beside the entries, with the holder's token and when it lapses by
//! the wall clock that every process on the machine shares.
//!
//! Each change is one statement, and so one transaction of its own: the
//! take writes the row only when there is none or it has lapsed, so of
//! several processes taking at once exactly one sees its row written.

use std::time::Duration;

use serde::de::DeserializeOwned;
use serde::Serialize;

use super::DiskCache;
use crate::io::disk::error::DiskCacheError;
use crate::io::lease::{IOLease, LeaseTicket};

/// Made by the first lease taken in a file, which may predate leases.
const LEASES: &str = "CREATE TABLE IF NOT EXISTS memoed_leases (
    key BLOB PRIMARY KEY NOT NULL,
    token TEXT NOT NULL,
    lapses_at INTEGER NOT NULL
) WITHOUT ROWID";

const TAKE: &str = "INSERT INTO memoed_leases (key, token, lapses_at) VALUES (?1, ?2, ?3)
    ON CONFLICT (key) DO UPDATE SET token = excluded.token, lapses_at = excluded.lapses_at
    WHERE memoed_leases.lapses_at <= ?4";

const RENEW: &str = "UPDATE memoed_leases SET lapses_at = ?3 WHERE key = ?1 AND token = ?2";

const RELEASE: &str = "DELETE FROM memoed_leases WHERE key = ?1 AND token = ?2";

fn millis(lease: Duration) -> i64 {
    i64::try_from(lease.as_millis()).unwrap_or(i64::MAX).max(1)
}

impl<K, V> IOLease<K> for DiskCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    type Error = DiskCacheError;

    fn lease_take(&self, key: &K, lease: Duration) -> Result<Option<LeaseTicket>, DiskCacheError> {
        let ticket = LeaseTicket::new(self.key("lease", key)?);
        let taken = self.run("lease", |connection, _, _| {
            let now = self.clock.now_ms();
            let params = (
                ticket.name(),
                ticket.token(),
                now.saturating_add(millis(lease)),
                now,
            );
            connection.prepare_cached(LEASES)?.execute([])?;
            connection.prepare_cached(TAKE)?.execute(params)
        })?;
        Ok((taken == 1).then_some(ticket))
    }

    fn lease_renew(&self, ticket: &LeaseTicket, lease: Duration) -> Result<bool, DiskCacheError> {
        let renewed = self.run("lease", |connection, _, _| {
            let lapses_at = self.clock.now_ms().saturating_add(millis(lease));
            connection
                .prepare_cached(RENEW)?
                .execute((ticket.name(), ticket.token(), lapses_at))
        })?;
        Ok(renewed == 1)
    }

    fn lease_release(&self, ticket: &LeaseTicket) -> Result<(), DiskCacheError> {
        self.run("lease", |connection, _, _| {
            connection
                .prepare_cached(RELEASE)?
                .execute((ticket.name(), ticket.token()))
        })
        .map(drop)
    }
}

//! The lookup of a disk store: one statement finds the entry, checks its
//! expiry and, with refresh, renews it.

use rusqlite::OptionalExtension;
use serde::de::DeserializeOwned;
use serde::Serialize;

use super::database;
use super::error::DiskCacheError;
use super::store::DiskCache;
use crate::io::encoding;

impl<K, V> DiskCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    /// The lookup behind `cache_get`, uncounted.
    pub(super) fn get(&self, key: &K) -> Result<Option<V>, DiskCacheError> {
        encoding::with_key_bytes(key, |key| self.get_by_bytes(key))
            .map_err(|e| self.encoding_error("get", e))?
    }

    /// A lookup. The common hit decodes straight from SQLite's row, with
    /// the clock read only when the entry has an expiry time or its recency
    /// counts.
    fn get_by_bytes(&self, key: &[u8]) -> Result<Option<V>, DiskCacheError> {
        let renew = match (self.common.refresh, self.lifespan_ms) {
            (true, Some(lifespan)) => Some(lifespan),
            _ => None,
        };
        // Renewing writes the recency along with the expiry time.
        let track_recency = self.config.max_bytes.is_some() && renew.is_none();
        let id = database::row_id(key);
        self.run("get", |_, statements, touches| {
            let mut now = None;
            let mut now = || *now.get_or_insert_with(|| self.clock.now_ms());
            let found = match renew {
                Some(lifespan) => {
                    let now = now();
                    statements
                        .select_and_renew
                        .query_row(
                            rusqlite::params![id, key, now.saturating_add(lifespan), now],
                            |row| {
                                Found::decode(row.get_ref(0)?.as_blob().map_err(conversion)?, now)
                            },
                        )
                        .optional()?
                        .unwrap_or(Found::Expired)
                }
                None => statements
                    .select
                    .query_row(rusqlite::params![id, key], |row| {
                        match row.get::<_, Option<i64>>(1)? {
                            Some(at) if at <= now() => Ok(Found::Expired),
                            _ => Found::decode(
                                row.get_ref(0)?.as_blob().map_err(conversion)?,
                                row.get(2)?,
                            ),
                        }
                    })
                    .optional()?
                    .unwrap_or(Found::Absent),
            };
            match found {
                Found::Value(value, used_at) => {
                    if track_recency {
                        if !touches.knows_oldest() {
                            touches.set_oldest(statements.oldest_use()?);
                        }
                        // Written by the next write, never here.
                        touches.note(id, used_at, now());
                    }
                    Ok(Some(value))
                }
                Found::Absent => Ok(None),
                Found::Expired => {
                    // Remove it if it is there and expired.
                    let now = now();
                    let removed = statements
                        .delete_if_expired
                        .execute(rusqlite::params![id, key, now])?;
                    self.counters.evictions(0, removed as u64);
                    Ok(None)
                }
                Found::Damaged(blob) => {
                    statements
                        .delete_if_same
                        .execute(rusqlite::params![id, key, blob])?;
                    Ok(None)
                }
            }
        })
    }
}

/// What a lookup found under a key.
enum Found<V> {
    /// A value, and when it was last used.
    Value(V, i64),
    Absent,
    /// Expired, or (with refresh) possibly absent.
    Expired,
    /// A blob that does not decode, or was written for another type, kept
    /// to remove exactly it.
    Damaged(Vec<u8>),
}

impl<V: DeserializeOwned> Found<V> {
    fn decode(blob: &[u8], used_at: i64) -> rusqlite::Result<Self> {
        Ok(match encoding::decode_value(blob) {
            Some(value) => Found::Value(value, used_at),
            None => Found::Damaged(blob.to_vec()),
        })
    }
}

fn conversion(error: rusqlite::types::FromSqlError) -> rusqlite::Error {
    rusqlite::Error::FromSqlConversionFailure(0, rusqlite::types::Type::Blob, Box::new(error))
}

//! The commands of one store.

use serde::Serialize;

use super::keys;

/// The commands of one store: key texts under its prefix (see
/// [`keys`]), `SET .. EX` to write, `GETEX` to renew on a hit when refresh
/// is on.
pub(crate) struct Commands {
    pub(crate) prefix: String,
    /// The start of every key of this store: the prefix as keys hold it and
    /// the separator.
    pub(crate) head: String,
    pub(crate) lifespan: u64,
    pub(crate) refresh: bool,
}

impl Commands {
    pub(crate) fn new(prefix: String, lifespan: u64, refresh: bool) -> Self {
        Commands {
            head: keys::key_head(&prefix),
            prefix,
            lifespan,
            refresh,
        }
    }

    pub(crate) fn key<K: Serialize + ?Sized>(&self, key: &K) -> Result<String, String> {
        keys::key_text(&self.head, key)
    }

    pub(crate) fn get(&self, key: &str) -> redis::Cmd {
        if self.refresh {
            let mut cmd = redis::cmd("GETEX");
            cmd.arg(key).arg("EX").arg(self.lifespan);
            cmd
        } else {
            let mut cmd = redis::cmd("GET");
            cmd.arg(key);
            cmd
        }
    }

    /// Writes with the lifespan and answers the value it replaced.
    pub(crate) fn set(&self, key: &str, value: &[u8]) -> redis::Cmd {
        let mut cmd = redis::cmd("SET");
        cmd.arg(key)
            .arg(value)
            .arg("EX")
            .arg(self.lifespan)
            .arg("GET");
        cmd
    }

    /// Removes and answers the value that was there.
    pub(crate) fn remove(&self, key: &str) -> redis::Cmd {
        let mut cmd = redis::cmd("GETDEL");
        cmd.arg(key);
        cmd
    }

    /// Removes a blob that did not decode, only if it is still the same blob,
    /// so a good value written meanwhile by another process survives.
    pub(crate) fn remove_damaged(&self, key: &str, blob: &[u8]) -> redis::Cmd {
        let mut cmd = redis::cmd("EVAL");
        cmd.arg(REMOVE_IF_EQUAL).arg(1).arg(key).arg(blob);
        cmd
    }

    /// One step of walking this store's keys: `SCAN cursor MATCH head*`.
    pub(crate) fn scan(&self, cursor: u64) -> redis::Cmd {
        let mut cmd = redis::cmd("SCAN");
        cmd.arg(cursor)
            .arg("MATCH")
            .arg(keys::scan_pattern(&self.head))
            .arg("COUNT")
            .arg(SCAN_COUNT);
        cmd
    }

    pub(crate) fn delete(keys: &[Vec<u8>]) -> redis::Cmd {
        let mut cmd = redis::cmd("UNLINK");
        cmd.arg(keys);
        cmd
    }
}

const REMOVE_IF_EQUAL: &str =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

/// Keys asked for per `SCAN` step while clearing.
const SCAN_COUNT: u64 = 1000;

//! `IOLease` for the blocking Redis store.

use std::time::Duration;

use serde::de::DeserializeOwned;
use serde::Serialize;

use super::RedisCache;
use crate::io::lease::{IOLease, LeaseTicket};
use crate::io::redis::error::RedisCacheError;
use crate::io::redis::lease_commands;

impl<K, V> IOLease<K> for RedisCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    type Error = RedisCacheError;

    fn lease_take(&self, key: &K, lease: Duration) -> Result<Option<LeaseTicket>, RedisCacheError> {
        let key = self.server.key("lease", key)?;
        let ticket = LeaseTicket::new(lease_commands::lease_key(&self.server.commands, &key));
        let taken: Option<String> = self.query("lease", &lease_commands::take(&ticket, lease))?;
        Ok(taken.map(|_| ticket))
    }

    fn lease_renew(&self, ticket: &LeaseTicket, lease: Duration) -> Result<bool, RedisCacheError> {
        let renewed: i64 = self.query("lease", &lease_commands::renew(ticket, lease))?;
        Ok(renewed == 1)
    }

    fn lease_release(&self, ticket: &LeaseTicket) -> Result<(), RedisCacheError> {
        self.query::<i64>("lease", &lease_commands::release(ticket))
            .map(drop)
    }
}

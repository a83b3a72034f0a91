//! `IOLeaseAsync` for the asynchronous Redis store. Each future takes what
//! it needs from the key before it starts, so it holds no `K`.

use std::future::Future;
use std::time::Duration;

use serde::de::DeserializeOwned;
use serde::Serialize;

use super::AsyncRedisCache;
use crate::io::lease::{IOLeaseAsync, LeaseTicket};
use crate::io::redis::error::RedisCacheError;
use crate::io::redis::lease_commands;

impl<K, V> IOLeaseAsync<K> for AsyncRedisCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    type Error = RedisCacheError;

    fn lease_take(
        &self,
        key: &K,
        lease: Duration,
    ) -> impl Future<Output = Result<Option<LeaseTicket>, RedisCacheError>> + Send {
        let ticket = self
            .server
            .key("lease", key)
            .map(|key| LeaseTicket::new(lease_commands::lease_key(&self.server.commands, &key)));
        async move {
            let ticket = ticket?;
            let taken: Option<String> = self
                .query("lease", &lease_commands::take(&ticket, lease))
                .await?;
            Ok(taken.map(|_| ticket))
        }
    }

    fn lease_renew(
        &self,
        ticket: &LeaseTicket,
        lease: Duration,
    ) -> impl Future<Output = Result<bool, RedisCacheError>> + Send {
        let cmd = lease_commands::renew(ticket, lease);
        async move {
            let renewed: i64 = self.query("lease", &cmd).await?;
            Ok(renewed == 1)
        }
    }

    fn lease_release(
        &self,
        ticket: &LeaseTicket,
    ) -> impl Future<Output = Result<(), RedisCacheError>> + Send {
        let cmd = lease_commands::release(ticket);
        async move { self.query::<i64>("lease", &cmd).await.map(drop) }
    }
}

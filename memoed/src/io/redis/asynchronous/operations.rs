//! What the asynchronous store does for each call of `IOMemoedAsync`,
//! uncounted: the lookup, writing, removing and clearing, on the connection
//! and the redirection-following `query` of the store.

use std::future::Future;

use redis::cluster_async::ClusterConnection;
use serde::de::DeserializeOwned;
use serde::Serialize;

use super::{AsyncRedisCache, SharedConnection};
use crate::io::encoding;
use crate::io::redis::cluster;
use crate::io::redis::commands::Commands;
use crate::io::redis::decoding::Decoded;
use crate::io::redis::error::RedisCacheError;
use crate::io::shell::counted_io_memoed_async;

counted_io_memoed_async!(AsyncRedisCache, RedisCacheError);

impl<K, V> AsyncRedisCache<K, V> {
    /// The value that `get`, the lookup of `key`, finds.
    async fn lookup(&self, key: &str, get: &redis::Cmd) -> Result<Option<V>, RedisCacheError>
    where
        V: DeserializeOwned,
    {
        let blob = self.query("get", get).await?;
        // Nothing that holds a `V` lives across the await below.
        let remove = match self.server.decode(key, blob) {
            Decoded::Value(value) => return Ok(value),
            Decoded::Damaged(remove) => remove,
        };
        // Best effort: the answer is a miss whether or not this works. Rare,
        // so boxed, not part of every lookup's future.
        Box::pin(async move {
            let _ = self.query::<redis::Value>("get", &remove).await;
        })
        .await;
        Ok(None)
    }

    /// Unlinks every key of this store on each primary of a cluster. Keys
    /// of one node may lie in different slots, so each is unlinked on its
    /// own, in one pipeline per `SCAN` step.
    async fn clear_cluster(&self, mut connection: ClusterConnection) -> redis::RedisResult<()> {
        use redis::cluster_routing::{RoutingInfo, SingleNodeRoutingInfo};
        let commands = &self.server.commands;
        let slots = connection
            .route_command(
                &cluster::slots_command(),
                RoutingInfo::SingleNode(SingleNodeRoutingInfo::Random),
            )
            .await?;
        for (host, port) in cluster::primaries(&slots)? {
            let node = SingleNodeRoutingInfo::ByAddress {
                host: host.clone(),
                port,
            };
            let mut cursor = 0;
            loop {
                let answer = connection
                    .route_command(&commands.scan(cursor), cluster::to_node(&host, port))
                    .await?;
                let (next, keys): (u64, Vec<Vec<u8>>) =
                    redis::FromRedisValue::from_redis_value(&answer)?;
                if !keys.is_empty() {
                    let mut pipe = redis::pipe();
                    for key in &keys {
                        pipe.add_command(Commands::delete(std::slice::from_ref(key)));
                    }
                    connection
                        .route_pipeline(&pipe, 0, keys.len(), node.clone())
                        .await?;
                }
                if next == 0 {
                    break;
                }
                cursor = next;
            }
        }
        Ok(())
    }
}

/// The operations behind `IOMemoedAsync`, uncounted. Keys and values are
/// encoded before the futures start, so the futures hold only bytes and a
/// reference to the store: `Send` whatever K and V.
impl<K, V> AsyncRedisCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    fn get(&self, key: &K) -> impl Future<Output = Result<Option<V>, RedisCacheError>> + Send + '_ {
        // The command is built before the future starts and the future only
        // borrows it, so the future stays small: it is moved as it is polled.
        let get = self.server.key("get", key).map(|key| {
            let get = self.server.commands.get(&key);
            (key, get)
        });
        async move {
            match &get {
                Ok((key, get)) => self.lookup(key, get).await,
                Err(e) => Err(e.clone()),
            }
        }
    }

    fn set(
        &self,
        key: &K,
        value: &V,
    ) -> impl Future<Output = Result<Option<V>, RedisCacheError>> + Send + '_ {
        let set = self.server.set_command(key, value);
        async move {
            let previous: Option<Vec<u8>> = self.query("set", &set?).await?;
            Ok(previous.and_then(|blob| encoding::decode_value(&blob)))
        }
    }

    fn remove(
        &self,
        key: &K,
    ) -> impl Future<Output = Result<Option<V>, RedisCacheError>> + Send + '_ {
        let cmd = self
            .server
            .key("remove", key)
            .map(|key| self.server.commands.remove(&key));
        async move {
            let previous: Option<Vec<u8>> = self.query("remove", &cmd?).await?;
            Ok(previous.and_then(|blob| encoding::decode_value(&blob)))
        }
    }

    async fn clear(&self) -> Result<(), RedisCacheError> {
        if let (_, SharedConnection::Cluster(connection)) = self.connection("clear").await? {
            return self
                .clear_cluster(connection)
                .await
                .map_err(|e| self.server.error("clear", &e));
        }
        let mut cursor = 0;
        loop {
            let (next, keys): (u64, Vec<Vec<u8>>) = self
                .query("clear", &self.server.commands.scan(cursor))
                .await?;
            if !keys.is_empty() {
                self.query::<()>("clear", &Commands::delete(&keys)).await?;
            }
            if next == 0 {
                return Ok(());
            }
            cursor = next;
        }
    }

    fn lifespan(&self) -> Option<u64> {
        Some(self.server.commands.lifespan)
    }
}

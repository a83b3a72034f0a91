//! `RedisCache`: the blocking Redis store, on a pool of connections.

mod lease;

use std::fmt;
use std::marker::PhantomData;

use serde::de::DeserializeOwned;
use serde::Serialize;

use super::cluster;
use super::commands::Commands;
use super::decoding::Decoded;
use super::error::RedisCacheError;
use super::failure::MORE_REDIRECTIONS;
use super::options::Options;
use super::pool::{Connection, Failure, Pool};
use super::server::{debug_redis, Server};
use super::target::{self, Target};
use crate::io::counters::Counters;
use crate::io::encoding;
use crate::io::shell::counted_io_memoed;

/// Idle connections kept for reuse by default.
const DEFAULT_POOL_SIZE: usize = 16;

/// A store in Redis for blocking code, shared by every thread, process and
/// machine that uses the same server and prefix.
///
/// Each entry is one Redis string under the key `prefix:#key`, where `key`
/// is a readable text of the key (`42`, `"alice"`, `(7,"eu")`), so an
/// operator can `SCAN` one function's entries. No store's keys begin with
/// another store's prefix and `:#` (a `#` or `%` in a prefix is written
/// `%23` or `%25`), so stores whose prefixes nest, such as `users` and
/// `users:v2`, never clear each other's entries. Values are written with
/// `SET .. EX lifespan`; with refresh, a hit renews the lifespan in the same
/// round trip (`GETEX`).
///
/// `build()` checks the settings and connects to nothing. Connections are
/// opened when needed, each caller takes its own from a pool, and a broken
/// one is replaced: a Redis that is down makes calls return errors within
/// the connect timeout, and calls succeed again once it is back, with the
/// same store. No call waits past the connect timeout plus the response
/// timeout, even on a server that accepts connections and never answers.
///
/// [`cache_hits`](Self::cache_hits), [`cache_misses`](Self::cache_misses)
/// and [`cache_errors`](Self::cache_errors) count this process's calls
/// since the store was built, in atomics that cost no lock. There is no
/// `cache_size`: Redis counts only whole databases (`DBSIZE`), so counting
/// one store's entries means walking every key of the server with `SCAN`,
/// a round trip per thousand keys of all stores, far from cheap.
///
/// The server is the builder's `set_connection_string`, else the
/// environment variable `MEMOED_REDIS_URL`, else
/// `redis://127.0.0.1:6379/`. The URL alone says how to reach it:
///
/// | URL | server |
/// |---|---|
/// | `redis://cache.internal:6379/2` | plain text, database 2 |
/// | `rediss://cache.internal:6380/` | TLS (feature `redis_tls`), verified against the platform's roots and the CA of `set_ca_file` or `MEMOED_REDIS_CA` |
/// | `redis://app:secret@cache.internal/` | logged in as the ACL user `app`; a command the user may not run fails with an error naming it |
/// | `redis+cluster://app:secret@10.0.0.1:7000,10.0.0.2:7000/` | a Redis Cluster through its seed nodes (one is enough: a managed cluster's configuration endpoint); `rediss+cluster://` for TLS |
///
/// On a cluster the entries spread over every slot, redirections while
/// slots move are followed, and `cache_clear` scans every primary. A call
/// for the slots of a primary that died fails until a replica takes over,
/// then succeeds again with the same store; a cluster call retries a
/// broken node at most twice, so it ends within three times connect +
/// response timeout (redirections, which cost no wait, are followed a few
/// times more while a slot keeps moving). For the other slots to keep serving
/// meanwhile, the cluster needs `cluster-require-full-coverage no`.
///
/// No message or `Debug` output of a store shows the user name or the
/// password.
///
/// ```no_run
/// # #[cfg(feature = "redis_tls")] {
/// use memoed::{IOMemoed, RedisCache};
///
/// // A managed Redis with TLS, a private CA and an ACL user.
/// let store: RedisCache<u64, String> = RedisCache::new("users", 600)
///     .set_connection_string("rediss://app:secret@cache.internal:6380/")
///     .set_ca_file("/etc/ssl/private-ca.pem")
///     .build()?;
/// store.cache_set(7, "alice".to_string())?;
/// # }
/// # Ok::<(), memoed::RedisCacheError>(())
/// ```
///
/// ```no_run
/// use memoed::{IOMemoed, RedisCache};
///
/// let store: RedisCache<u64, String> = RedisCache::new("users", 600)
///     .set_refresh(true)
///     .build()?;
/// store.cache_set(7, "alice".to_string())?;
/// assert_eq!(store.cache_get(&7)?, Some("alice".to_string()));
/// # Ok::<(), memoed::RedisCacheError>(())
/// ```
///
/// ```no_run
/// use memoed::{IOMemoed, RedisCache};
///
/// // A Redis Cluster, reached through two of its nodes.
/// let store: RedisCache<u64, String> = RedisCache::new("users", 600)
///     .set_connection_string("redis+cluster://10.0.0.1:7000,10.0.0.2:7000/")
///     .build()?;
/// store.cache_clear()?; // on every primary
/// # Ok::<(), memoed::RedisCacheError>(())
/// ```
pub struct RedisCache<K, V> {
    server: Server,
    pool: Pool,
    counters: Counters,
    types: PhantomData<fn(K) -> V>,
}

/// Settings of a [`RedisCache`], from [`RedisCache::new`].
#[must_use = "a builder does nothing until `build()` is called"]
pub struct RedisCacheBuilder<K, V> {
    options: Options,
    pool_size: usize,
    types: PhantomData<fn(K) -> V>,
}

impl<K, V> fmt::Debug for RedisCacheBuilder<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        debug_redis(
            f,
            "RedisCacheBuilder",
            &self.options,
            &[("pool_size", &self.pool_size)],
        )
    }
}

impl<K, V> fmt::Debug for RedisCache<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        debug_redis(
            f,
            "RedisCache",
            &self.server,
            &[("pool_size", &self.pool.size)],
        )
    }
}

impl<K, V> RedisCache<K, V> {
    shared_store_methods!(RedisCacheBuilder {
        pool_size: DEFAULT_POOL_SIZE
    });
}

impl<K, V> RedisCacheBuilder<K, V> {
    shared_setters!();

    /// How many idle connections are kept for reuse (default 16). More
    /// threads than this at once still each get a connection; the extra
    /// ones are closed after use.
    pub fn set_pool_size(mut self, size: usize) -> Self {
        self.pool_size = size;
        self
    }

    /// The store. Fails only on bad settings: a lifespan or timeout of zero,
    /// or a URL that does not parse. Nothing is connected yet.
    pub fn build(self) -> Result<RedisCache<K, V>, RedisCacheError> {
        let server = self.options.open()?;
        Ok(RedisCache {
            pool: Pool::new(self.pool_size, &server),
            server,
            counters: Counters::default(),
            types: PhantomData,
        })
    }
}

impl<K, V> RedisCache<K, V>
where
    K: Serialize,
    V: Serialize + DeserializeOwned,
{
    fn query<T: redis::FromRedisValue>(
        &self,
        operation: &'static str,
        cmd: &redis::Cmd,
    ) -> Result<T, RedisCacheError> {
        let mut hops = 0;
        loop {
            match self.pool.run(|connection| cmd.query(connection)) {
                Err(Failure::Command(e))
                    if self.server.redirected(&e) && hops < MORE_REDIRECTIONS =>
                {
                    hops += 1
                }
                Err(Failure::Command(e)) if self.server.redirected(&e) => {
                    return Err(self.server.lost_node_error(operation, &e))
                }
                answer => return answer.map_err(|failure| self.failure(operation, failure)),
            }
        }
    }

    fn failure(&self, operation: &'static str, failure: Failure) -> RedisCacheError {
        let explained = |e: redis::RedisError| match &self.server.target {
            // The cluster client says only that it found no node; the seed
            // may say why.
            Target::Cluster(_, seed) if e.kind() == redis::ErrorKind::ClusterConnectionNotFound => {
                target::explain_cluster_failure(seed, e, self.server.connect_timeout)
            }
            _ => e,
        };
        match failure {
            Failure::Connect(e) => self.server.connect_error(operation, &explained(e)),
            Failure::Command(e) => self.server.error(operation, &explained(e)),
        }
    }

    /// Every key of this store on one server, or on each primary of a
    /// cluster, found with `SCAN` and unlinked as found.
    fn clear_all(connection: &mut Connection, commands: &Commands) -> redis::RedisResult<()> {
        match connection {
            Connection::Single(connection) => {
                let mut cursor = 0;
                loop {
                    let (next, keys): (u64, Vec<Vec<u8>>) =
                        commands.scan(cursor).query(connection)?;
                    if !keys.is_empty() {
                        Commands::delete(&keys).query::<()>(connection)?;
                    }
                    if next == 0 {
                        return Ok(());
                    }
                    cursor = next;
                }
            }
            Connection::Cluster(connection) => {
                let slots = connection.route_command(
                    &cluster::slots_command(),
                    redis::cluster_routing::RoutingInfo::SingleNode(
                        redis::cluster_routing::SingleNodeRoutingInfo::Random,
                    ),
                )?;
                for (host, port) in cluster::primaries(&slots)? {
                    let mut cursor = 0;
                    loop {
                        let answer = connection
                            .route_command(&commands.scan(cursor), cluster::to_node(&host, port))?;
                        let (next, keys): (u64, Vec<Vec<u8>>) =
                            redis::FromRedisValue::from_redis_value(&answer)?;
                        // Keys of one node may lie in different slots, so
                        // each is unlinked on its own; the pipeline sends
                        // each to the node that holds it.
                        if !keys.is_empty() {
                            let mut pipe = redis::cluster::cluster_pipe();
                            for key in &keys {
                                pipe.add_command(Commands::delete(std::slice::from_ref(key)))
                                    .ignore();
                            }
                            pipe.query::<()>(connection)?;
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
    }

    fn get(&self, key: &K) -> Result<Option<V>, RedisCacheError> {
        let key = self.server.key("get", key)?;
        let blob = self.query("get", &self.server.commands.get(&key))?;
        match self.server.decode(&key, blob) {
            Decoded::Value(value) => Ok(value),
            Decoded::Damaged(remove) => {
                // Best effort: the answer is a miss whether or not this works.
                let _ = self.query::<redis::Value>("get", &remove);
                Ok(None)
            }
        }
    }

    fn set(&self, key: &K, value: &V) -> Result<Option<V>, RedisCacheError> {
        let set = self.server.set_command(key, value)?;
        let previous: Option<Vec<u8>> = self.query("set", &set)?;
        // The old blob is gone already; one that does not decode is no value.
        Ok(previous.and_then(|blob| encoding::decode_value(&blob)))
    }

    fn remove(&self, key: &K) -> Result<Option<V>, RedisCacheError> {
        let key = self.server.key("remove", key)?;
        let previous: Option<Vec<u8>> = self.query("remove", &self.server.commands.remove(&key))?;
        Ok(previous.and_then(|blob| encoding::decode_value(&blob)))
    }

    fn clear(&self) -> Result<(), RedisCacheError> {
        self.pool
            .run(|connection| Self::clear_all(connection, &self.server.commands))
            .map_err(|failure| self.failure("clear", failure))
    }

    fn lifespan(&self) -> Option<u64> {
        Some(self.server.commands.lifespan)
    }
}

counted_io_memoed!(RedisCache, RedisCacheError);

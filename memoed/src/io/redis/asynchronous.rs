//! `AsyncRedisCache`: the Redis store for `async fn`, on one multiplexed
//! connection that reconnects by itself.

mod lease;
mod operations;

use std::fmt;
use std::marker::PhantomData;

use std::sync::RwLock;

use redis::aio::MultiplexedConnection;
use redis::cluster_async::ClusterConnection;
use redis::AsyncConnectionConfig;
use tokio::sync::Mutex;

use super::error::{RedisCacheError, RedisCacheErrorKind};
use super::failure::{breaks_connection, stale_connection, MORE_REDIRECTIONS};
use super::handshake::Handshake;
use super::options::Options;
use super::server::{debug_redis, Server};
use super::target::Target;
use crate::io::counters::Counters;

/// A store in Redis for `async fn` on tokio, shared by every task, process
/// and machine that uses the same server and prefix.
///
/// Keys, values, lifespans and refresh work as in
/// [`RedisCache`](crate::RedisCache). All tasks share one multiplexed
/// connection, so concurrent calls are pipelined instead of queueing. It is
/// opened on the first call (the awaited `build()` connects to nothing);
/// when it breaks, the next call opens a new one. A Redis that is down makes
/// calls return errors within the connect timeout, and calls succeed again
/// once it is back, with the same store. No call waits past the connect
/// timeout plus the response timeout, however many calls wait together.
/// The counters (`cache_hits`, `cache_misses`, `cache_errors`) are those of
/// [`RedisCache`](crate::RedisCache).
///
/// The server is the builder's `set_connection_string`, else the
/// environment variable `MEMOED_REDIS_URL`, else
/// `redis://127.0.0.1:6379/`, in the URL forms of
/// [`RedisCache`](crate::RedisCache): `rediss://` for TLS (feature
/// `redis_tls`, with `set_ca_file` or `MEMOED_REDIS_CA` for a private CA),
/// `redis://user:password@host/` for an ACL user, and
/// `redis+cluster://host1:7000,host2:7000/` (or `rediss+cluster://`) for a
/// Redis Cluster, on which it shares one cluster connection that follows
/// redirections and reconnects to each node by itself. A cluster connection
/// whose call timed out, broke, or was still redirected after a few hops is
/// replaced by a new one, which reads who serves which slots afresh: after a
/// reshard or a failover the store answers on every slot again once the
/// cluster has settled. The store must be used inside a tokio runtime.
///
/// ```no_run
/// # #[cfg(feature = "redis_tls")]
/// # async fn run() -> Result<(), memoed::RedisCacheError> {
/// use memoed::{AsyncRedisCache, IOMemoedAsync};
///
/// let store: AsyncRedisCache<u32, String> = AsyncRedisCache::new("names", 600)
///     .set_connection_string("rediss://app:secret@cache.internal:6380/")
///     .set_ca_file("/etc/ssl/private-ca.pem")
///     .build()
///     .await?;
/// store.cache_set(1, "one".into()).await?;
/// # Ok(())
/// # }
/// ```
///
/// ```no_run
/// use memoed::{AsyncRedisCache, IOMemoedAsync};
///
/// # async fn run() -> Result<(), memoed::RedisCacheError> {
/// // A cluster, reached through two of its nodes.
/// let store: AsyncRedisCache<(String, u32), Vec<u8>> = AsyncRedisCache::new("thumbnails", 3600)
///     .set_connection_string("redis+cluster://10.0.0.1:7000,10.0.0.2:7000/")
///     .build()
///     .await?;
/// store.cache_set(("cat.png".into(), 64), vec![0x89, 0x50]).await?;
/// assert_eq!(store.cache_get(&("cat.png".into(), 64)).await?, Some(vec![0x89, 0x50]));
/// # Ok(())
/// # }
/// ```
pub struct AsyncRedisCache<K, V> {
    server: Server,
    config: AsyncConnectionConfig,
    /// For one server: its address alone, and the handshake the store sends
    /// itself on each new connection.
    single: Option<(redis::Client, Handshake)>,
    /// The open connection and its number, `None` until the first call and
    /// after the connection broke.
    connection: RwLock<Option<(u64, SharedConnection)>>,
    /// Held by the one caller that opens a connection at a time.
    opening: Mutex<u64>,
    counters: Counters,
    types: PhantomData<fn(K) -> V>,
}

/// Settings of an [`AsyncRedisCache`], from [`AsyncRedisCache::new`].
#[must_use = "a builder does nothing until `build()` is awaited"]
pub struct AsyncRedisCacheBuilder<K, V> {
    options: Options,
    types: PhantomData<fn(K) -> V>,
}

impl<K, V> fmt::Debug for AsyncRedisCacheBuilder<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        debug_redis(f, "AsyncRedisCacheBuilder", &self.options, &[])
    }
}

impl<K, V> fmt::Debug for AsyncRedisCache<K, V> {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let connected = self.current().is_some();
        debug_redis(
            f,
            "AsyncRedisCache",
            &self.server,
            &[("connected", &connected)],
        )
    }
}

impl<K, V> AsyncRedisCache<K, V> {
    shared_store_methods!(AsyncRedisCacheBuilder {});
}

impl<K, V> AsyncRedisCacheBuilder<K, V> {
    shared_setters!();

    /// The store. Fails only on bad settings: a lifespan or timeout of zero,
    /// or a URL that does not parse. Nothing is connected yet.
    pub async fn build(self) -> Result<AsyncRedisCache<K, V>, RedisCacheError> {
        let server = self.options.open()?;
        // One attempt per call: a failed connection is reported at once and
        // the next call tries again, instead of calls waiting on retries.
        let config = AsyncConnectionConfig::new()
            .set_connection_timeout(self.options.connect_timeout)
            .set_response_timeout(self.options.response_timeout);
        let single = match &server.target {
            Target::Single(client) => {
                let (handshake, bare) = Handshake::split(client.get_connection_info());
                let bare =
                    redis::Client::open(bare).expect("an address that parsed once opens again");
                Some((bare, handshake))
            }
            Target::Cluster(..) => None,
        };
        Ok(AsyncRedisCache {
            server,
            config,
            single,
            connection: RwLock::new(None),
            opening: Mutex::new(0),
            counters: Counters::default(),
            types: PhantomData,
        })
    }
}

/// The connection all tasks share: to one server, reopened when it breaks;
/// or to a cluster, whose client reconnects to each node and follows
/// redirections by itself.
#[derive(Clone)]
enum SharedConnection {
    Single(MultiplexedConnection),
    Cluster(ClusterConnection),
}

impl redis::aio::ConnectionLike for SharedConnection {
    fn req_packed_command<'a>(
        &'a mut self,
        cmd: &'a redis::Cmd,
    ) -> redis::RedisFuture<'a, redis::Value> {
        match self {
            SharedConnection::Single(c) => c.req_packed_command(cmd),
            SharedConnection::Cluster(c) => c.req_packed_command(cmd),
        }
    }

    fn req_packed_commands<'a>(
        &'a mut self,
        cmd: &'a redis::Pipeline,
        offset: usize,
        count: usize,
    ) -> redis::RedisFuture<'a, Vec<redis::Value>> {
        match self {
            SharedConnection::Single(c) => c.req_packed_commands(cmd, offset, count),
            SharedConnection::Cluster(c) => c.req_packed_commands(cmd, offset, count),
        }
    }

    fn get_db(&self) -> i64 {
        match self {
            SharedConnection::Single(c) => c.get_db(),
            SharedConnection::Cluster(c) => c.get_db(),
        }
    }
}

/// Why one send failed: no connection (already reported), or the command
/// on the connection of that number.
enum Sent {
    Connect(RedisCacheError),
    Command(redis::RedisError, u64),
}

impl<K, V> AsyncRedisCache<K, V> {
    /// The open connection and its number, if there is one.
    fn current(&self) -> Option<(u64, SharedConnection)> {
        self.connection
            .read()
            .unwrap_or_else(|e| e.into_inner())
            .clone()
    }

    /// The shared connection and its number, opened when there is none.
    async fn connection(
        &self,
        operation: &'static str,
    ) -> Result<(u64, SharedConnection), RedisCacheError> {
        if let Some(connection) = self.current() {
            return Ok(connection);
        }
        // Opening is rare and its future large: boxed, it does not weigh on
        // the future of every call, which is moved about as it is polled.
        Box::pin(self.open_connection(operation)).await
    }

    async fn open_connection(
        &self,
        operation: &'static str,
    ) -> Result<(u64, SharedConnection), RedisCacheError> {
        if tokio::runtime::Handle::try_current().is_err() {
            return Err(self.server.store_error(
                RedisCacheErrorKind::Config,
                operation,
                "AsyncRedisCache is used outside a tokio runtime".into(),
            ));
        }
        // Callers arriving while another's attempt runs wait for it, and
        // take their own turn when it fails; the bound on the whole wait
        // keeps each call within one connect timeout, however many queue.
        let opened = tokio::time::timeout(self.server.connect_timeout, async {
            let mut opened_before = self.opening.lock().await;
            if let Some(connection) = self.current() {
                return Ok(connection);
            }
            let connection = match (&self.server.target, &self.single) {
                (_, Some((bare, handshake))) => {
                    let mut connection = bare
                        .get_multiplexed_async_connection_with_config(&self.config)
                        .await?;
                    for step in handshake.steps() {
                        step.cmd
                            .query_async::<()>(&mut connection)
                            .await
                            .map_err(|e| step.refusal.of(e))?;
                    }
                    SharedConnection::Single(connection)
                }
                (Target::Cluster(client, _), None) => {
                    SharedConnection::Cluster(client.get_async_connection().await?)
                }
                (Target::Single(_), None) => unreachable!("a single server has its handshake"),
            };
            *opened_before += 1;
            let numbered = (*opened_before, connection);
            *self.connection.write().unwrap_or_else(|e| e.into_inner()) = Some(numbered.clone());
            Ok(numbered)
        })
        .await
        .unwrap_or_else(|_elapsed| Err(std::io::Error::from(std::io::ErrorKind::TimedOut).into()));
        opened.map_err(|e| self.server.connect_error(operation, &e))
    }

    /// Drops connection `number`, unless another caller has replaced it
    /// already; the next call opens a new one.
    fn forget(&self, number: u64) {
        let mut connection = self.connection.write().unwrap_or_else(|e| e.into_inner());
        if matches!(&*connection, Some((n, _)) if *n == number) {
            *connection = None;
        }
    }

    /// Does `error`, met on `connection`, call for a new connection? One to
    /// a single server that broke (after a timeout its multiplexed
    /// connection matches answers to calls still). A cluster connection
    /// that broke or timed out: its client keeps a view of who serves which
    /// slot, and after a failover or a reshard that view can stay stuck on
    /// a node that is gone, failing every call; a new connection reads it
    /// afresh.
    fn needs_new(connection: &SharedConnection, error: &redis::RedisError) -> bool {
        match connection {
            SharedConnection::Single(_) => breaks_connection(error) && !error.is_timeout(),
            SharedConnection::Cluster(_) => {
                breaks_connection(error)
                    || error.is_timeout()
                    || matches!(
                        error.kind(),
                        redis::ErrorKind::ClusterConnectionNotFound
                            | redis::ErrorKind::ClusterDown
                            | redis::ErrorKind::MasterDown
                    )
            }
        }
    }

    /// Sends `cmd`, again while a cluster keeps redirecting it.
    async fn query<T: redis::FromRedisValue>(
        &self,
        operation: &'static str,
        cmd: &redis::Cmd,
    ) -> Result<T, RedisCacheError> {
        let mut hops = 0;
        loop {
            match self.send(operation, cmd).await {
                Err(Sent::Command(e, _))
                    if self.server.redirected(&e) && hops < MORE_REDIRECTIONS =>
                {
                    hops += 1
                }
                Err(Sent::Command(e, number)) => {
                    if self.server.redirected(&e) {
                        // Still sent elsewhere after every hop: the slots
                        // point at a node that is gone, so the connection's
                        // view of them is replaced.
                        self.forget(number);
                        return Err(self.server.lost_node_error(operation, &e));
                    }
                    return Err(self.server.error(operation, &e));
                }
                Err(Sent::Connect(e)) => return Err(e),
                Ok(answer) => return Ok(answer),
            }
        }
    }

    /// Sends `cmd` once. A connection that broke is dropped; when it turns
    /// out to have died since its last use (the server restarted), `cmd` is
    /// sent once more on a new one.
    async fn send<T: redis::FromRedisValue>(
        &self,
        operation: &'static str,
        cmd: &redis::Cmd,
    ) -> Result<T, Sent> {
        let (mut number, mut connection) =
            self.connection(operation).await.map_err(Sent::Connect)?;
        let mut answer = cmd.query_async(&mut connection).await;
        if let Err(e) = &answer {
            if Self::needs_new(&connection, e) {
                self.forget(number);
                if stale_connection(e) {
                    (number, connection) =
                        self.connection(operation).await.map_err(Sent::Connect)?;
                    answer = cmd.query_async(&mut connection).await;
                    if matches!(&answer, Err(e) if Self::needs_new(&connection, e)) {
                        self.forget(number);
                    }
                }
            }
        }
        answer.map_err(|e| Sent::Command(e, number))
    }
}

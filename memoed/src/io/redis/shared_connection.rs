//! The one connection the asynchronous store's tasks share.

use redis::aio::MultiplexedConnection;
use redis::cluster_async::ClusterConnection;

/// The connection all tasks share: to one server, reopened when it breaks;
/// or to a cluster, whose client reconnects to each node and follows
/// redirections by itself.
#[derive(Clone)]
pub(super) enum SharedConnection {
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

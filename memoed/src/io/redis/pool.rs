//! The connections of the blocking store: a pool of idle ones for reuse,
//! and the connector that opens new ones within the connect timeout.

use std::sync::Mutex;
use std::time::{Duration, Instant};

use redis::ConnectionLike;

use super::failure::{breaks_connection, stale_connection};
use super::handshake::Handshake;
use super::server::Server;
use super::target::Target;

/// A connection to one server, or to every node of a cluster that the
/// commands so far needed.
pub(super) enum Connection {
    Single(redis::Connection),
    Cluster(Box<redis::cluster::ClusterConnection>),
}

/// `$body` with `$connection` bound to whichever connection `$self` holds.
macro_rules! on_either {
    ($self:expr, $connection:ident => $body:expr) => {
        match $self {
            Connection::Single($connection) => $body,
            Connection::Cluster($connection) => $body,
        }
    };
}

impl ConnectionLike for Connection {
    fn req_packed_command(&mut self, cmd: &[u8]) -> redis::RedisResult<redis::Value> {
        on_either!(self, c => c.req_packed_command(cmd))
    }

    fn req_packed_commands(
        &mut self,
        cmd: &[u8],
        offset: usize,
        count: usize,
    ) -> redis::RedisResult<Vec<redis::Value>> {
        on_either!(self, c => c.req_packed_commands(cmd, offset, count))
    }

    // A cluster routes a command by its key, which it reads from the command.
    fn req_command(&mut self, cmd: &redis::Cmd) -> redis::RedisResult<redis::Value> {
        on_either!(self, c => c.req_command(cmd))
    }

    fn get_db(&self) -> i64 {
        on_either!(self, c => c.get_db())
    }

    fn supports_pipelining(&self) -> bool {
        on_either!(self, c => c.supports_pipelining())
    }

    fn check_connection(&mut self) -> bool {
        on_either!(self, c => c.check_connection())
    }

    fn is_open(&self) -> bool {
        on_either!(self, c => c.is_open())
    }
}

/// Idle connections for reuse. A caller takes one, or opens a new one when
/// none is idle, and puts it back after a command that left it sound. No
/// caller ever waits for another's connection, so an outage costs each call
/// at most its own connect timeout.
pub(super) struct Pool {
    idle: Mutex<Vec<Connection>>,
    pub(super) size: usize,
    connector: Connector,
}

/// Why [`Pool::run`] failed: opening a connection, or the command itself.
pub(super) enum Failure {
    Connect(redis::RedisError),
    Command(redis::RedisError),
}

impl Pool {
    /// An empty pool keeping at most `size` idle connections to `server`.
    pub(super) fn new(size: usize, server: &Server) -> Self {
        Pool {
            idle: Mutex::new(Vec::new()),
            size,
            connector: Connector::new(server),
        }
    }

    fn take(&self) -> Option<Connection> {
        self.idle.lock().unwrap_or_else(|e| e.into_inner()).pop()
    }

    fn put_back(&self, connection: Connection) {
        let mut idle = self.idle.lock().unwrap_or_else(|e| e.into_inner());
        if idle.len() < self.size {
            idle.push(connection);
        }
    }

    fn forget_idle(&self) {
        let stale = std::mem::take(&mut *self.idle.lock().unwrap_or_else(|e| e.into_inner()));
        drop(stale);
    }

    /// Runs `op` on a connection. A pooled connection that turns out stale
    /// (the server restarted since it was opened) is dropped with every other
    /// idle one, and `op` runs once more on a new connection.
    pub(super) fn run<T>(
        &self,
        op: impl Fn(&mut Connection) -> redis::RedisResult<T>,
    ) -> Result<T, Failure> {
        if let Some(mut connection) = self.take() {
            match op(&mut connection) {
                Ok(answer) => {
                    self.put_back(connection);
                    return Ok(answer);
                }
                Err(e) if stale_connection(&e) => self.forget_idle(),
                Err(e) => {
                    if !breaks_connection(&e) && connection.is_open() {
                        self.put_back(connection);
                    }
                    return Err(Failure::Command(e));
                }
            }
        }
        let mut connection = self.connector.connect().map_err(Failure::Connect)?;
        let result = op(&mut connection);
        match &result {
            Err(e) if breaks_connection(e) || !connection.is_open() => {}
            _ => self.put_back(connection),
        }
        result.map_err(Failure::Command)
    }
}

/// Opens the connections of the pool: to one server, or to a cluster,
/// whose client applies the timeouts to each node it reaches.
enum Connector {
    Single(ServerConnector),
    Cluster(redis::cluster::ClusterClient),
}

impl Connector {
    fn new(server: &Server) -> Self {
        match &server.target {
            Target::Single(client) => Connector::Single(ServerConnector::new(client, server)),
            Target::Cluster(client, _) => Connector::Cluster((**client).clone()),
        }
    }

    fn connect(&self) -> redis::RedisResult<Connection> {
        match self {
            Connector::Single(connector) => connector.connect().map(Connection::Single),
            Connector::Cluster(client) => client
                .get_connection()
                .map(|connection| Connection::Cluster(Box::new(connection))),
        }
    }
}

/// Opens connections to one server whose whole set-up, handshake included,
/// ends within the connect timeout. The client library bounds each handshake
/// reply by the full timeout in turn, so a server that accepts connections
/// and then hangs would cost one timeout per handshake command; here the
/// library only opens the socket, and the store sends the [`Handshake`]
/// itself against one deadline.
struct ServerConnector {
    /// The server's address alone.
    bare: redis::Client,
    handshake: Handshake,
    connect_timeout: Duration,
    response_timeout: Duration,
}

impl ServerConnector {
    fn new(client: &redis::Client, server: &Server) -> Self {
        let (handshake, bare) = Handshake::split(client.get_connection_info());
        ServerConnector {
            bare: redis::Client::open(bare).expect("an address that parsed once opens again"),
            handshake,
            connect_timeout: server.connect_timeout,
            response_timeout: server.response_timeout,
        }
    }

    fn connect(&self) -> redis::RedisResult<redis::Connection> {
        let deadline = Instant::now() + self.connect_timeout;
        let mut connection = self
            .bare
            .get_connection_with_timeout(self.connect_timeout)?;
        for step in self.handshake.steps() {
            handshake_step(&mut connection, &step.cmd, deadline).map_err(|e| step.refusal.of(e))?;
        }
        connection.set_read_timeout(Some(self.response_timeout))?;
        connection.set_write_timeout(Some(self.response_timeout))?;
        Ok(connection)
    }
}

/// Sends one handshake command with whatever is left of `deadline`.
fn handshake_step(
    connection: &mut redis::Connection,
    cmd: &redis::Cmd,
    deadline: Instant,
) -> redis::RedisResult<()> {
    let left = deadline
        .checked_duration_since(Instant::now())
        .filter(|left| !left.is_zero())
        .ok_or_else(|| std::io::Error::from(std::io::ErrorKind::TimedOut))?;
    connection.set_read_timeout(Some(left))?;
    connection.set_write_timeout(Some(left))?;
    cmd.query::<()>(connection)
}

//! What the IO store tests share: unique key prefixes on the shared Redis,
//! a raw connection to look behind a store, and Redis servers of a test's
//! own that it can stop and start.

#![allow(dead_code)]

use std::net::{TcpListener, TcpStream};
use std::process::{Child, Command, Stdio};
use std::sync::atomic::{AtomicU32, Ordering};
use std::time::{Duration, Instant, SystemTime, UNIX_EPOCH};

/// The Redis server that CI starts on loopback.
pub const SHARED_URL: &str = "redis://127.0.0.1:6379/";

/// A key prefix no other test, run or process uses.
pub fn unique_prefix(test: &str) -> String {
    static NEXT: AtomicU32 = AtomicU32::new(0);
    let nanos = SystemTime::now()
        .duration_since(UNIX_EPOCH)
        .unwrap()
        .as_nanos();
    format!(
        "memoed-test:{test}:{}-{nanos}-{}",
        std::process::id(),
        NEXT.fetch_add(1, Ordering::Relaxed)
    )
}

/// A plain connection to the shared server; panics loudly when it is not
/// there, since these tests need it.
pub fn raw_connection() -> redis::Connection {
    redis::Client::open(SHARED_URL)
        .unwrap()
        .get_connection_with_timeout(Duration::from_secs(2))
        .unwrap_or_else(|e| {
            panic!("the Redis server at {SHARED_URL} is needed by these tests: {e}")
        })
}

/// Every key of the store `prefix` on the shared server, sorted.
pub fn keys_under(prefix: &str) -> Vec<String> {
    let mut connection = raw_connection();
    let pattern = format!("{prefix}:#*");
    let mut keys: Vec<String> = redis::cmd("SCAN")
        .cursor_arg(0)
        .arg("MATCH")
        .arg(&pattern)
        .clone()
        .iter(&mut connection)
        .unwrap()
        .collect();
    keys.sort();
    keys
}

/// A port on loopback that nothing listens on right now.
pub fn free_port() -> u16 {
    TcpListener::bind("127.0.0.1:0")
        .unwrap()
        .local_addr()
        .unwrap()
        .port()
}

/// A `redis-server` child of the test, without persistence, on a port of
/// its own; killed when dropped.
pub struct OwnServer {
    pub port: u16,
    extra: Vec<String>,
    tls: bool,
    child: Option<Child>,
    /// The server's working directory, so no stray `dump.rdb` is loaded.
    dir: tempfile::TempDir,
}

impl OwnServer {
    pub fn start() -> Self {
        Self::start_with(&[])
    }

    /// With extra `redis-server` arguments such as `--requirepass x`.
    pub fn start_with(extra: &[&str]) -> Self {
        let mut server = OwnServer {
            port: free_port(),
            extra: extra.iter().map(|s| s.to_string()).collect(),
            tls: false,
            child: None,
            dir: tempfile::tempdir().unwrap(),
        };
        server.resume();
        server
    }

    /// A server that speaks only TLS, with the certificate of `files`.
    pub fn start_tls(files: &TlsFiles, extra: &[&str]) -> Self {
        let port = free_port();
        let mut args = vec!["--tls-port".to_string(), port.to_string()];
        args.extend(files.server_args());
        args.extend(extra.iter().map(|s| s.to_string()));
        let mut server = OwnServer {
            port,
            extra: args,
            tls: true,
            child: None,
            dir: tempfile::tempdir().unwrap(),
        };
        server.resume();
        server
    }

    pub fn url(&self) -> String {
        let scheme = if self.tls { "rediss" } else { "redis" };
        format!("{scheme}://127.0.0.1:{}/", self.port)
    }

    pub fn is_running(&self) -> bool {
        self.child.is_some()
    }

    /// Kills the server and waits until its port refuses connections.
    pub fn stop(&mut self) {
        if let Some(mut child) = self.child.take() {
            child.kill().unwrap();
            child.wait().unwrap();
        }
        let deadline = Instant::now() + Duration::from_secs(10);
        while TcpStream::connect(("127.0.0.1", self.port)).is_ok() {
            assert!(
                Instant::now() < deadline,
                "redis-server on {} did not stop",
                self.port
            );
            std::thread::sleep(Duration::from_millis(20));
        }
    }

    /// Stops the server with SIGSTOP: the kernel still accepts connections
    /// and takes what is sent, but nothing answers.
    pub fn freeze(&self) {
        self.signal("-STOP");
    }

    /// Lets a frozen server run again.
    pub fn thaw(&self) {
        self.signal("-CONT");
    }

    fn signal(&self, signal: &str) {
        let pid = self.child.as_ref().expect("the server runs").id();
        let status = Command::new("kill")
            .args([signal, &pid.to_string()])
            .status()
            .expect("kill runs");
        assert!(status.success(), "kill {signal} {pid}");
    }

    /// Starts the server again on the same port and waits until it answers.
    pub fn resume(&mut self) {
        assert!(self.child.is_none());
        let port = self.port.to_string();
        let plain_port = if self.tls { "0" } else { port.as_str() };
        let child = Command::new("redis-server")
            .args(["--port", plain_port, "--bind", "127.0.0.1"])
            .args(["--save", "", "--appendonly", "no"])
            .arg("--dir")
            .arg(self.dir.path())
            .args(&self.extra)
            .stdin(Stdio::null())
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .spawn()
            .expect("redis-server is needed by these tests");
        self.child = Some(child);
        let deadline = Instant::now() + Duration::from_secs(10);
        loop {
            if let Ok(mut stream) = TcpStream::connect(("127.0.0.1", self.port)) {
                use std::io::{Read, Write};
                // A TLS port listens only once the server is ready.
                if self.tls {
                    return;
                }
                // Any answer (PONG, or NOAUTH with a password) means ready.
                stream
                    .set_read_timeout(Some(Duration::from_secs(1)))
                    .unwrap();
                if stream.write_all(b"PING\r\n").is_ok() {
                    let mut buf = [0u8; 1];
                    if stream.read(&mut buf).unwrap_or(0) == 1 {
                        return;
                    }
                }
            }
            assert!(
                Instant::now() < deadline,
                "redis-server on {} did not start",
                self.port
            );
            std::thread::sleep(Duration::from_millis(20));
        }
    }
}

impl Drop for OwnServer {
    fn drop(&mut self) {
        if let Some(mut child) = self.child.take() {
            let _ = child.kill();
            let _ = child.wait();
        }
    }
}

/// A listener that accepts connections and never answers: a server that
/// hangs.
pub struct SilentServer {
    pub port: u16,
    _listener: TcpListener,
}

impl SilentServer {
    pub fn start() -> Self {
        let listener = TcpListener::bind("127.0.0.1:0").unwrap();
        SilentServer {
            port: listener.local_addr().unwrap().port(),
            _listener: listener,
        }
    }
}

/// A CA and a server certificate signed by it, made with `openssl` in a
/// temporary directory, plus a second CA that signed nothing.
pub struct TlsFiles {
    pub dir: tempfile::TempDir,
}

impl TlsFiles {
    /// The server certificate is valid for `names` (`DNS:localhost`,
    /// `IP:127.0.0.1`, ...).
    pub fn make(names: &str) -> Self {
        let dir = tempfile::tempdir().unwrap();
        let openssl = |args: &[&str]| {
            let out = Command::new("openssl")
                .args(args)
                .current_dir(dir.path())
                .output()
                .expect("openssl is needed by these tests");
            assert!(
                out.status.success(),
                "openssl {args:?}: {}",
                String::from_utf8_lossy(&out.stderr)
            );
        };
        for ca in ["ca", "other-ca"] {
            openssl(&[
                "req",
                "-x509",
                "-newkey",
                "rsa:2048",
                "-nodes",
                "-days",
                "2",
                "-keyout",
                &format!("{ca}.key"),
                "-out",
                &format!("{ca}.crt"),
                "-subj",
                &format!("/CN=memoed test {ca}"),
            ]);
        }
        openssl(&[
            "req",
            "-newkey",
            "rsa:2048",
            "-nodes",
            "-keyout",
            "server.key",
            "-out",
            "server.csr",
            "-subj",
            "/CN=memoed test server",
        ]);
        std::fs::write(dir.path().join("ext"), format!("subjectAltName={names}\n")).unwrap();
        openssl(&[
            "x509",
            "-req",
            "-in",
            "server.csr",
            "-CA",
            "ca.crt",
            "-CAkey",
            "ca.key",
            "-CAcreateserial",
            "-days",
            "2",
            "-out",
            "server.crt",
            "-extfile",
            "ext",
        ]);
        TlsFiles { dir }
    }

    /// The CA that signed the server's certificate.
    pub fn ca(&self) -> std::path::PathBuf {
        self.dir.path().join("ca.crt")
    }

    /// A CA that did not.
    pub fn other_ca(&self) -> std::path::PathBuf {
        self.dir.path().join("other-ca.crt")
    }

    fn server_args(&self) -> Vec<String> {
        let path = |name: &str| self.dir.path().join(name).display().to_string();
        vec![
            "--tls-cert-file".into(),
            path("server.crt"),
            "--tls-key-file".into(),
            path("server.key"),
            "--tls-ca-cert-file".into(),
            path("ca.crt"),
            "--tls-auth-clients".into(),
            "no".into(),
        ]
    }
}

/// Pieces of a login that no message or `Debug` output may show.
pub const LOGIN_PIECES: [&str; 4] = ["pwA1", "pwB2", "pwC3", "usrX"];

/// URLs of a server at `port` in many shapes, their logins made of
/// [`LOGIN_PIECES`], each with what the store shows of it: the URL rebuilt
/// with `***@` for its login, or only its scheme when the URL does not
/// parse or holds `/`, `?`, `#` or `@` unencoded in its login.
pub fn login_url_forms(port: u16) -> Vec<(String, String)> {
    let at = |login: &str| format!("redis://{login}@127.0.0.1:{port}/");
    let shown = format!("redis://***@127.0.0.1:{port}/0");
    let scheme_only = "redis://".to_string();
    vec![
        (at(":pwA1pwB2"), shown.clone()),
        (
            format!("redis://usrX:pwA1@127.0.0.1:{port}/3"),
            format!("redis://***@127.0.0.1:{port}/3"),
        ),
        (at("pwA1"), shown.clone()),
        (at("usrX:pwA1%2FpwB2"), shown.clone()),
        (at(":pwA1/pwB2"), scheme_only.clone()),
        (at(":pwA1?pwB2"), scheme_only.clone()),
        (at(":pwA1#pwB2"), scheme_only.clone()),
        (at("usrX:pwA1/pwB2#pwC3"), scheme_only.clone()),
        (at(":pwA1@pwB2#pwC3"), scheme_only.clone()),
        (at("pwA1#pwB2"), scheme_only.clone()),
        (at("usrX/pwB2:pwA1"), scheme_only.clone()),
        (
            "redis://:pwA1@127.0.0.1:notaport/".to_string(),
            "redis://***@127.0.0.1:notaport/".to_string(),
        ),
        (
            "bogus://usrX:pwA1@host/".to_string(),
            "bogus://***@host/".to_string(),
        ),
        (
            format!("usrX:pwA1@127.0.0.1:{port}"),
            "(not a URL)".to_string(),
        ),
        (
            "redis+unix:///nonexistent/redis.sock?user=usrX&pass=pwA1".to_string(),
            "redis+unix:///nonexistent/redis.sock?user=***&pass=***".to_string(),
        ),
        (
            format!("rediss://usrX:pwA1@127.0.0.1:{port}/"),
            format!("rediss://***@127.0.0.1:{port}/0"),
        ),
    ]
}

/// A Redis Cluster of the test's own: three primaries and a replica of
/// each, made with `redis-cli --cluster create`, with a short node timeout
/// so a replica takes over within a few seconds of its primary's death.
pub struct OwnCluster {
    pub nodes: Vec<OwnServer>,
    /// The CA of a cluster that speaks only TLS, between its nodes too.
    ca: Option<std::path::PathBuf>,
    _dir: tempfile::TempDir,
}

impl OwnCluster {
    pub fn start() -> Self {
        Self::start_with(None)
    }

    /// A cluster whose nodes speak only TLS, with the certificate of
    /// `files`, to clients and to each other.
    pub fn start_tls(files: &TlsFiles) -> Self {
        Self::start_with(Some(files))
    }

    fn start_with(files: Option<&TlsFiles>) -> Self {
        let dir = tempfile::tempdir().unwrap();
        let nodes: Vec<OwnServer> = (0..6)
            .map(|n| {
                let config = dir.path().join(format!("nodes-{n}.conf"));
                let bus = free_port().to_string();
                let args = [
                    "--cluster-enabled",
                    "yes",
                    "--cluster-config-file",
                    &config.display().to_string(),
                    "--cluster-port",
                    &bus,
                    "--cluster-node-timeout",
                    "1000",
                    // A replica may take over however long it was cut off,
                    // and slots of live primaries keep serving meanwhile.
                    "--cluster-replica-validity-factor",
                    "0",
                    "--cluster-require-full-coverage",
                    "no",
                    "--repl-diskless-sync-delay",
                    "0",
                ];
                match files {
                    Some(files) => {
                        let tls = ["--tls-cluster", "yes", "--tls-replication", "yes"];
                        OwnServer::start_tls(files, &[&args[..], &tls].concat())
                    }
                    None => OwnServer::start_with(&args),
                }
            })
            .collect();
        let addresses: Vec<String> = nodes
            .iter()
            .map(|node| format!("127.0.0.1:{}", node.port))
            .collect();
        let mut args = vec!["create".to_string()];
        args.extend(addresses);
        args.extend(["--cluster-replicas", "1", "--cluster-yes"].map(String::from));
        let ca = files.map(TlsFiles::ca);
        cluster_tool(&args, ca.as_deref()).expect("redis-cli --cluster create");
        let cluster = OwnCluster {
            nodes,
            ca,
            _dir: dir,
        };
        cluster.wait_until_settled(Duration::from_secs(30));
        cluster
    }

    /// `redis+cluster://` (`rediss+cluster://` with TLS) with the first
    /// three nodes as seeds.
    pub fn url(&self) -> String {
        let seeds: Vec<String> = self.nodes[..3]
            .iter()
            .map(|node| format!("127.0.0.1:{}", node.port))
            .collect();
        let scheme = if self.ca.is_some() { "rediss" } else { "redis" };
        format!("{scheme}+cluster://{}/", seeds.join(","))
    }

    /// A client of one node, trusting the cluster's CA.
    fn client(&self, node: usize) -> redis::Client {
        let url = self.nodes[node].url();
        #[cfg(feature = "redis_tls")]
        if let Some(ca) = &self.ca {
            let certificates = redis::TlsCertificates {
                client_tls: None,
                root_cert: Some(std::fs::read(ca).unwrap()),
            };
            return redis::Client::build_with_tls(url, certificates).unwrap();
        }
        redis::Client::open(url).unwrap()
    }

    pub fn connection(&self, node: usize) -> redis::Connection {
        self.client(node)
            .get_connection_with_timeout(Duration::from_secs(2))
            .unwrap()
    }

    /// The live nodes, by index, that serve slots as primaries.
    pub fn primaries(&self) -> Vec<usize> {
        (0..self.nodes.len())
            .filter(|&n| self.nodes[n].is_running() && self.role(n).as_deref() == Some("master"))
            .collect()
    }

    fn role(&self, node: usize) -> Option<String> {
        let mut connection = self
            .client(node)
            .get_connection_with_timeout(Duration::from_millis(500))
            .ok()?;
        let role: Vec<redis::Value> = redis::cmd("ROLE").query(&mut connection).ok()?;
        match role.first() {
            Some(redis::Value::BulkString(role)) => Some(String::from_utf8_lossy(role).into()),
            _ => None,
        }
    }

    /// The node id of `node`.
    pub fn id(&self, node: usize) -> String {
        redis::cmd("CLUSTER")
            .arg("MYID")
            .query(&mut self.connection(node))
            .unwrap()
    }

    /// Keys held by `node` (under any prefix).
    pub fn key_count(&self, node: usize) -> u64 {
        redis::cmd("DBSIZE")
            .query(&mut self.connection(node))
            .unwrap()
    }

    /// Kills `node` with SIGKILL.
    pub fn kill(&mut self, node: usize) {
        self.nodes[node].stop();
    }

    /// Waits until every live node reports the cluster as ok and every slot
    /// has a live primary.
    pub fn wait_until_settled(&self, limit: Duration) {
        let deadline = Instant::now() + limit;
        loop {
            let settled = (0..self.nodes.len())
                .filter(|&n| self.nodes[n].is_running())
                .all(|n| {
                    let info: String = redis::cmd("CLUSTER")
                        .arg("INFO")
                        .query(&mut self.connection(n))
                        .unwrap_or_default();
                    info.contains("cluster_state:ok") && info.contains("cluster_slots_ok:16384")
                });
            if settled && self.primaries().len() == 3 && self.replicas_in_sync() {
                return;
            }
            assert!(Instant::now() < deadline, "the cluster did not settle");
            std::thread::sleep(Duration::from_millis(100));
        }
    }

    /// Whether every live replica has finished copying its primary.
    fn replicas_in_sync(&self) -> bool {
        (0..self.nodes.len())
            .filter(|&n| self.nodes[n].is_running() && self.role(n).as_deref() == Some("slave"))
            .all(|n| {
                let info: String = redis::cmd("INFO")
                    .arg("replication")
                    .query(&mut self.connection(n))
                    .unwrap_or_default();
                info.contains("master_link_status:up")
                    && !info.contains("master_sync_in_progress:1")
            })
    }

    /// Moves `slots` slots from primary `from` to primary `to` with
    /// `redis-cli --cluster reshard`, keys included. Waits first until the
    /// nodes agree on who serves what, as the tool demands.
    pub fn reshard(&self, from: usize, to: usize, slots: u32) {
        let deadline = Instant::now() + Duration::from_secs(30);
        loop {
            let node = format!("127.0.0.1:{}", self.nodes[from].port);
            if cluster_tool(&["check".to_string(), node], self.ca.as_deref()).is_ok() {
                break;
            }
            assert!(
                Instant::now() < deadline,
                "the nodes do not agree on the slots"
            );
            std::thread::sleep(Duration::from_millis(200));
        }
        let args = [
            "reshard".to_string(),
            format!("127.0.0.1:{}", self.nodes[from].port),
            "--cluster-from".into(),
            self.id(from),
            "--cluster-to".into(),
            self.id(to),
            "--cluster-slots".into(),
            slots.to_string(),
            "--cluster-yes".into(),
            "--cluster-pipeline".into(),
            "10".into(),
        ];
        cluster_tool(&args, self.ca.as_deref()).expect("redis-cli --cluster reshard");
    }
}

/// Runs `redis-cli --cluster ARGS`, over TLS trusting `ca` when given; its
/// output when it fails.
fn cluster_tool(args: &[String], ca: Option<&std::path::Path>) -> Result<(), String> {
    let mut command = Command::new("redis-cli");
    if let Some(ca) = ca {
        command.arg("--tls").arg("--cacert").arg(ca);
    }
    let out = command
        .arg("--cluster")
        .args(args)
        .output()
        .expect("redis-cli is needed by these tests");
    if out.status.success() {
        return Ok(());
    }
    Err(format!(
        "{}{}",
        String::from_utf8_lossy(&out.stdout),
        String::from_utf8_lossy(&out.stderr)
    ))
}

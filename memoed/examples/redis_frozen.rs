//! How long a call waits on a Redis server that hangs: a `redis-server` of
//! this run's own, on a free loopback port, frozen with SIGSTOP after the
//! store has been built. Each call is the first on a fresh store, so it has
//! to open a connection (TCP connect, then the handshake). Prints the
//! milliseconds per call for the blocking and the async store, without and
//! with a password and a database index, and the error each call returned.
//!
//! ```text
//! cargo run --release -p memoed --features redis,redis_tokio --example redis_frozen
//! ```

use std::net::{TcpListener, TcpStream};
use std::process::{Child, Command, Stdio};
use std::time::{Duration, Instant};

use memoed::{AsyncRedisCache, IOMemoed, IOMemoedAsync, RedisCache};

const ROUNDS: usize = 5;

struct Server {
    child: Child,
    port: u16,
}

impl Server {
    fn start(password: Option<&str>) -> Server {
        let port = TcpListener::bind("127.0.0.1:0")
            .unwrap()
            .local_addr()
            .unwrap()
            .port();
        let mut command = Command::new("redis-server");
        command
            .args(["--port", &port.to_string(), "--bind", "127.0.0.1"])
            .args(["--save", "", "--appendonly", "no"]);
        if let Some(password) = password {
            command.args(["--requirepass", password]);
        }
        let child = command
            .stdout(Stdio::null())
            .stderr(Stdio::null())
            .spawn()
            .expect("redis-server is needed");
        let deadline = Instant::now() + Duration::from_secs(10);
        while TcpStream::connect(("127.0.0.1", port)).is_err() {
            assert!(Instant::now() < deadline, "redis-server did not start");
            std::thread::sleep(Duration::from_millis(20));
        }
        Server { child, port }
    }

    fn signal(&self, signal: &str) {
        let status = Command::new("kill")
            .args([signal, &self.child.id().to_string()])
            .status()
            .unwrap();
        assert!(status.success());
    }
}

impl Drop for Server {
    fn drop(&mut self) {
        self.signal("-CONT");
        let _ = self.child.kill();
        let _ = self.child.wait();
    }
}

fn report(what: &str, times: &[Duration], error: &str) {
    let ms: Vec<String> = times
        .iter()
        .map(|t| format!("{:.0}", t.as_secs_f64() * 1000.0))
        .collect();
    let max = times.iter().max().unwrap().as_secs_f64() * 1000.0;
    println!("{what:<34} max {max:>6.0} ms  [{}]", ms.join(", "));
    println!("{:<34} {error}", "");
}

fn main() {
    let runtime = tokio::runtime::Builder::new_current_thread()
        .enable_all()
        .build()
        .unwrap();
    let password = "frozen-pw";
    let cases = [
        ("no password", None, "0"),
        ("password", Some(password), "0"),
        ("password and database 3", Some(password), "3"),
    ];
    println!("connect timeout 1 s, response timeout 1 s, {ROUNDS} calls each");
    for (what, password, db) in cases {
        let server = Server::start(password);
        let user_info = password.map(|p| format!(":{p}@")).unwrap_or_default();
        let url = format!("redis://{user_info}127.0.0.1:{}/{db}", server.port);
        server.signal("-STOP");

        let mut times = Vec::new();
        let mut error = String::new();
        for _ in 0..ROUNDS {
            let store: RedisCache<u32, u32> = RedisCache::new("frozen", 60)
                .set_connection_string(url.as_str())
                .build()
                .unwrap();
            let started = Instant::now();
            error = store.cache_get(&1).unwrap_err().to_string();
            times.push(started.elapsed());
        }
        report(&format!("blocking, {what}"), &times, &error);

        let mut times = Vec::new();
        for _ in 0..ROUNDS {
            runtime.block_on(async {
                let store: AsyncRedisCache<u32, u32> = AsyncRedisCache::new("frozen", 60)
                    .set_connection_string(url.as_str())
                    .build()
                    .await
                    .unwrap();
                let started = Instant::now();
                error = store.cache_get(&1).await.unwrap_err().to_string();
                times.push(started.elapsed());
            });
        }
        report(&format!("async, {what}"), &times, &error);

        // Eight tasks at once on one fresh store: none may wait for the
        // others' attempts.
        let times = runtime.block_on(async {
            let store: &'static AsyncRedisCache<u32, u32> = Box::leak(Box::new(
                AsyncRedisCache::new("frozen", 60)
                    .set_connection_string(url.as_str())
                    .build()
                    .await
                    .unwrap(),
            ));
            let tasks: Vec<_> = (0..8)
                .map(|n| {
                    tokio::spawn(async move {
                        let started = Instant::now();
                        let _ = store.cache_get(&n).await;
                        started.elapsed()
                    })
                })
                .collect();
            let mut times = Vec::new();
            for task in tasks {
                times.push(task.await.unwrap());
            }
            times
        });
        report(&format!("async, {what}, 8 tasks"), &times, "");
    }
}

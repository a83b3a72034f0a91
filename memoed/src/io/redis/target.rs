//! Where a store's commands go, read from its URL: one server
//! (`redis://`, `rediss://`, `redis+unix://`), or a Redis Cluster named by
//! `redis+cluster://` or `rediss+cluster://` and one or more seed nodes,
//! `host:port` separated by commas.

use std::path::PathBuf;
use std::time::Duration;

/// Redirections (`MOVED`, then `ASK` while a slot moves) and broken nodes a
/// cluster call retries before it reports the failure.
const CLUSTER_RETRIES: u32 = 2;
/// Bounds of the pause before a cluster call retries, in milliseconds.
const CLUSTER_RETRY_WAIT_MS: (u64, u64) = (10, 100);

/// The client of one server or of a cluster.
#[derive(Clone)]
pub(crate) enum Target {
    Single(redis::Client),
    /// The cluster's client, and a plain client of its first seed to ask
    /// why the cluster could not be reached.
    Cluster(Box<redis::cluster::ClusterClient>, redis::Client),
}

impl Target {
    /// The login a single server's URL carries, as the client read it, to
    /// keep out of messages (a cluster URL's is read by `ShownUrl` alone).
    pub(crate) fn login(&self) -> (Option<String>, Option<String>) {
        match self {
            Target::Single(client) => {
                let info = &client.get_connection_info().redis;
                (info.username.clone(), info.password.clone())
            }
            Target::Cluster(..) => (None, None),
        }
    }
}

/// Why a cluster could not be reached: the first seed's own refusal when it
/// is not a cluster node (the cluster client reports only that it found no
/// node), else `error` as it is.
pub(crate) fn explain_cluster_failure(
    seed: &redis::Client,
    error: redis::RedisError,
    timeout: Duration,
) -> redis::RedisError {
    let Ok(mut connection) = seed.get_connection_with_timeout(timeout) else {
        return error;
    };
    if connection.set_read_timeout(Some(timeout)).is_err() {
        return error;
    }
    match super::cluster::slots_command().query::<redis::Value>(&mut connection) {
        Err(refusal) if refusal.to_string().contains(NOT_A_CLUSTER) => refusal,
        _ => error,
    }
}

/// What a server that is not a cluster node answers to cluster commands.
pub(crate) const NOT_A_CLUSTER: &str = "cluster support disabled";

/// What the URL needs besides its text.
pub(crate) struct Settings {
    pub(crate) ca_file: Option<PathBuf>,
    pub(crate) connect_timeout: Duration,
    pub(crate) response_timeout: Duration,
}

/// Reads `url` into a client; connects to nothing.
pub(crate) fn open(url: &str, settings: &Settings) -> Result<Target, String> {
    match url.split_once("://") {
        Some(("redis+cluster", rest)) => open_cluster("redis", rest, settings),
        Some(("rediss+cluster", rest)) => open_cluster("rediss", rest, settings),
        _ => {
            let info = connection_info(url)?;
            let trust = trust(&info, settings)?;
            single_client(info, trust).map(Target::Single)
        }
    }
}

/// The cluster client of the seeds in `rest`: each seed becomes a URL of
/// its own with the same login, path and options.
fn open_cluster(scheme: &str, rest: &str, settings: &Settings) -> Result<Target, String> {
    // The login ends at the last `@`: read from the start instead, a `/`
    // in a password would end the hosts inside it.
    let (login, after_login) = match rest.rfind('@') {
        Some(at) => rest.split_at(at + 1),
        None => ("", rest),
    };
    if login.contains(['/', '?', '#']) {
        return Err(
            "the login of the cluster URL holds `/`, `?` or `#`: write them \
                    percent-encoded (`%2F`, `%3F`, `%23`)"
                .into(),
        );
    }
    let authority_end = after_login
        .find(['/', '?', '#'])
        .unwrap_or(after_login.len());
    let (hosts, tail) = after_login.split_at(authority_end);
    let path = tail.split(['?', '#']).next().unwrap_or("");
    if !matches!(path, "" | "/" | "/0") {
        return Err("a Redis Cluster has only database 0: drop the database from the URL".into());
    }
    let mut seeds = Vec::new();
    for host in hosts.split(',').map(str::trim) {
        if host.is_empty() {
            return Err("an empty seed node in the cluster URL".into());
        }
        seeds.push(connection_info(&format!("{scheme}://{login}{host}{tail}"))?);
    }
    let trust = trust(&seeds[0], settings)?;
    let seed = single_client(seeds[0].clone(), trust.clone())?;
    let builder = redis::cluster::ClusterClientBuilder::new(seeds)
        .connection_timeout(settings.connect_timeout)
        .response_timeout(settings.response_timeout)
        .retries(CLUSTER_RETRIES)
        .min_retry_wait(CLUSTER_RETRY_WAIT_MS.0)
        .max_retry_wait(CLUSTER_RETRY_WAIT_MS.1);
    let builder = match trust {
        #[cfg(feature = "redis_tls")]
        Some(trust) => builder.certs(trust),
        #[cfg(not(feature = "redis_tls"))]
        Some(never) => match never {},
        None => builder,
    };
    builder
        .build()
        .map(|client| Target::Cluster(Box::new(client), seed))
        .map_err(|e| format!("invalid cluster URL: {e}"))
}

fn connection_info(url: &str) -> Result<redis::ConnectionInfo, String> {
    redis::IntoConnectionInfo::into_connection_info(url).map_err(|e| {
        if cfg!(not(feature = "redis_tls")) && url.starts_with("rediss:") {
            "a `rediss://` URL needs the feature `redis_tls` of memoed".to_string()
        } else {
            format!("invalid URL: {e}")
        }
    })
}

/// The certificates a TLS connection trusts beyond the platform's roots;
/// `None` for the platform's alone.
type Trust = Option<Certificates>;
#[cfg(feature = "redis_tls")]
type Certificates = redis::TlsCertificates;
/// Without TLS there are never any.
#[cfg(not(feature = "redis_tls"))]
#[derive(Clone)]
enum Certificates {}

fn trust(info: &redis::ConnectionInfo, settings: &Settings) -> Result<Trust, String> {
    let redis::ConnectionAddr::TcpTls { insecure, .. } = &info.addr else {
        if settings.ca_file.is_some() {
            return Err("a CA file is set, but the URL is not `rediss://`".into());
        }
        return Ok(None);
    };
    if *insecure {
        return Err(
            "`#insecure` (no certificate verification) is not offered: name the server's CA \
             with `set_ca_file` or `MEMOED_REDIS_CA` instead"
                .into(),
        );
    }
    #[cfg(feature = "redis_tls")]
    {
        let ca_file = settings.ca_file.clone().or_else(|| {
            std::env::var_os(super::tls::CA_VARIABLE)
                .filter(|path| !path.is_empty())
                .map(Into::into)
        });
        ca_file
            .map(|ca_file| super::tls::trust_with_ca(&ca_file))
            .transpose()
    }
    #[cfg(not(feature = "redis_tls"))]
    Ok(None)
}

fn single_client(info: redis::ConnectionInfo, trust: Trust) -> Result<redis::Client, String> {
    match trust {
        #[cfg(feature = "redis_tls")]
        Some(trust) => redis::Client::build_with_tls(info, trust)
            .map_err(|e| format!("invalid TLS settings: {e}")),
        #[cfg(not(feature = "redis_tls"))]
        Some(never) => match never {},
        None => redis::Client::open(info).map_err(|e| format!("invalid URL: {e}")),
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn settings() -> Settings {
        Settings {
            ca_file: None,
            connect_timeout: Duration::from_secs(1),
            response_timeout: Duration::from_secs(1),
        }
    }

    #[test]
    fn cluster_urls_name_their_seeds() {
        for url in [
            "redis+cluster://10.0.0.1:7000/",
            "redis+cluster://user:pw@10.0.0.1:7000,10.0.0.2:7000/",
            "redis+cluster://10.0.0.1:7000, 10.0.0.2:7001,10.0.0.3:7002",
            "redis+cluster://:pw@cache.internal:6379/0?protocol=resp3",
            "redis+cluster://:p%2Fw@10.0.0.1:7000/",
        ] {
            assert!(
                matches!(open(url, &settings()), Ok(Target::Cluster(..))),
                "{url}"
            );
        }
        assert!(matches!(
            open("redis://10.0.0.1:7000/", &settings()),
            Ok(Target::Single(_))
        ));
    }

    #[test]
    fn bad_cluster_urls_say_what_is_wrong() {
        let cases = [
            ("redis+cluster://10.0.0.1:7000/3", "only database 0"),
            (
                "redis+cluster://10.0.0.1:7000,,10.0.0.2:7000/",
                "empty seed",
            ),
            ("redis+cluster:///", "empty seed"),
            ("redis+cluster://10.0.0.1:port/", "invalid URL"),
            ("redis+cluster://:pw/x@10.0.0.1:7000/", "percent-encoded"),
            (
                "redis+cluster://app:p?w@10.0.0.1:7000,10.0.0.2:7000/",
                "percent-encoded",
            ),
        ];
        for (url, message) in cases {
            let error = open(url, &settings()).err().unwrap();
            assert!(error.contains(message), "{url}: {error}");
        }
    }
}

//! `RedisCache` on the servers production runs, against the same work done
//! by hand on the same kind of connection. The bench starts its own servers
//! (as the tests do): a TLS server with a CA made by `openssl`, a Redis
//! Cluster of three primaries and three replicas, and a plain server.
//!
//! `redis_tls_hit/*`: one hit through the store over `rediss://` against a
//! raw `GET` of the same stored bytes on one TLS connection.
//! `redis_cluster_hit/*`: one hit through the store on the cluster against
//! a raw `GET` on the client library's own cluster connection.
//! `redis_16_threads_topology/*`: 16 threads each doing one hit per
//! iteration on one shared store, on the cluster and on one plain server.

mod common;
#[path = "../tests/support/mod.rs"]
mod support;

use std::hint::black_box;

use common::{hit_against_raw, in_threads, ENTRIES, THREADS};
use criterion::{criterion_group, criterion_main, Criterion, Throughput};
use memoed::{IOMemoed, RedisCache};
use support::{OwnCluster, OwnServer, TlsFiles};

const PREFIX: &str = "memoed-bench";

fn value(n: u64) -> String {
    format!("a value of a typical size for key number {n:08}")
}

/// A store under `PREFIX` at `url`, filled with `ENTRIES` entries.
fn filled_store(url: &str, ca: Option<&std::path::Path>) -> RedisCache<u64, String> {
    let builder = RedisCache::new(PREFIX, 600).set_connection_string(url);
    let store = match ca {
        Some(ca) => builder.set_ca_file(ca),
        None => builder,
    }
    .build()
    .unwrap();
    for n in 0..ENTRIES {
        store.cache_set(n, value(n)).unwrap();
    }
    store
}

/// The keys the store wrote, found on the nodes themselves, so the raw side
/// reads exactly the store's keys and bytes.
fn keys_on(connections: impl IntoIterator<Item = redis::Connection>) -> Vec<String> {
    let mut keys: Vec<String> = connections
        .into_iter()
        .flat_map(|mut connection| {
            redis::cmd("KEYS")
                .arg(format!("{PREFIX}*"))
                .query::<Vec<String>>(&mut connection)
                .unwrap()
        })
        .collect();
    keys.sort();
    assert_eq!(keys.len() as u64, ENTRIES);
    keys
}

fn tls(c: &mut Criterion) {
    let files = TlsFiles::make("IP:127.0.0.1");
    let server = OwnServer::start_tls(&files, &[]);
    let store = filled_store(&server.url(), Some(&files.ca()));
    let pem = std::fs::read(files.ca()).unwrap();
    let client = redis::Client::build_with_tls(
        server.url().as_str(),
        redis::TlsCertificates {
            client_tls: None,
            root_cert: Some(pem),
        },
    )
    .unwrap();
    let connect = || client.get_connection().unwrap();
    let keys = keys_on([connect()]);
    hit_against_raw(c, "redis_tls_hit", &store, &mut connect(), &keys);
}

fn cluster(c: &mut Criterion) {
    let cluster = OwnCluster::start();
    let store = filled_store(&cluster.url(), None);
    let keys = keys_on(
        cluster
            .primaries()
            .into_iter()
            .map(|n| cluster.connection(n)),
    );
    let seeds: Vec<String> = cluster.nodes[..3].iter().map(OwnServer::url).collect();
    let mut raw = redis::cluster::ClusterClient::new(seeds)
        .unwrap()
        .get_connection()
        .unwrap();
    hit_against_raw(c, "redis_cluster_hit", &store, &mut raw, &keys);

    let plain = OwnServer::start();
    let single = filled_store(&plain.url(), None);
    let mut group = c.benchmark_group("redis_16_threads_topology");
    group.throughput(Throughput::Elements(THREADS as u64));
    for (name, store) in [("cluster", &store), ("single_server", &single)] {
        group.bench_function(name, |b| {
            b.iter_custom(|iters| {
                in_threads(iters, |thread, i| {
                    let n = (thread as u64 * 61 + i) % ENTRIES;
                    black_box(store.cache_get(&n).unwrap());
                })
            })
        });
    }
    group.finish();
}

criterion_group!(benches, tls, cluster);
criterion_main!(benches);

//! What clearing a store on a Redis Cluster needs: the primaries, each of
//! which holds its own share of the store's keys.

use redis::Value;

/// Asks any node which primary serves which slots.
pub(crate) fn slots_command() -> redis::Cmd {
    let mut cmd = redis::cmd("CLUSTER");
    cmd.arg("SLOTS");
    cmd
}

/// The primaries (host, port) in an answer to `CLUSTER SLOTS`, each once:
/// every entry is `[first slot, last slot, [host, port, ...], replicas...]`.
pub(crate) fn primaries(answer: &Value) -> redis::RedisResult<Vec<(String, u16)>> {
    let malformed = || {
        redis::RedisError::from((
            redis::ErrorKind::TypeError,
            "unexpected answer to CLUSTER SLOTS",
        ))
    };
    let Value::Array(ranges) = answer else {
        return Err(malformed());
    };
    let mut primaries = Vec::new();
    for range in ranges {
        let Value::Array(fields) = range else {
            return Err(malformed());
        };
        let Some(Value::Array(node)) = fields.get(2) else {
            return Err(malformed());
        };
        let host = match node.first() {
            Some(Value::BulkString(host)) => String::from_utf8_lossy(host).into_owned(),
            Some(Value::SimpleString(host)) => host.clone(),
            _ => return Err(malformed()),
        };
        let port = match node.get(1) {
            Some(Value::Int(port)) => u16::try_from(*port).map_err(|_| malformed())?,
            _ => return Err(malformed()),
        };
        if !primaries.contains(&(host.clone(), port)) {
            primaries.push((host, port));
        }
    }
    Ok(primaries)
}

/// How the cluster clients route a command to one primary.
pub(crate) fn to_node(host: &str, port: u16) -> redis::cluster_routing::RoutingInfo {
    use redis::cluster_routing::{RoutingInfo, SingleNodeRoutingInfo};
    RoutingInfo::SingleNode(SingleNodeRoutingInfo::ByAddress {
        host: host.to_string(),
        port,
    })
}

#[cfg(test)]
mod tests {
    use super::*;

    fn node(host: &str, port: i64) -> Value {
        Value::Array(vec![
            Value::BulkString(host.as_bytes().to_vec()),
            Value::Int(port),
            Value::BulkString(b"id".to_vec()),
        ])
    }

    #[test]
    fn primaries_are_read_once_each_and_replicas_skipped() {
        let range = |first, last, primary: Value, replica: Value| {
            Value::Array(vec![Value::Int(first), Value::Int(last), primary, replica])
        };
        let answer = Value::Array(vec![
            range(0, 100, node("10.0.0.1", 7000), node("10.0.0.4", 7003)),
            range(101, 200, node("10.0.0.2", 7001), node("10.0.0.5", 7004)),
            range(201, 16383, node("10.0.0.1", 7000), node("10.0.0.4", 7003)),
        ]);
        assert_eq!(
            primaries(&answer).unwrap(),
            [
                ("10.0.0.1".to_string(), 7000),
                ("10.0.0.2".to_string(), 7001)
            ]
        );
        assert!(primaries(&Value::Int(1)).is_err());
        assert!(primaries(&Value::Array(vec![Value::Array(vec![Value::Int(0)])])).is_err());
    }
}

//! The handshake a store sends itself on a new connection to one server:
//! the protocol, the login and the database. The client library opens only
//! the socket, so the store bounds the whole handshake by one deadline and
//! keeps the server's reason when it refuses the login.

/// What a connection to one server sends before its first command.
#[derive(Clone)]
pub(crate) struct Handshake {
    username: Option<String>,
    password: Option<String>,
    db: i64,
    resp3: bool,
}

impl Handshake {
    /// The handshake `info` asks for, and `info` without it: the address
    /// alone, for the client library to open.
    pub(crate) fn split(info: &redis::ConnectionInfo) -> (Handshake, redis::ConnectionInfo) {
        let handshake = Handshake {
            username: info.redis.username.clone(),
            password: info.redis.password.clone(),
            db: info.redis.db,
            resp3: info.redis.protocol != redis::ProtocolVersion::RESP2,
        };
        let bare = redis::ConnectionInfo {
            addr: info.addr.clone(),
            redis: redis::RedisConnectionInfo::default(),
        };
        (handshake, bare)
    }

    /// The commands to send, in order, each with how its refusal is told.
    /// RESP3 is asked for with `HELLO 3`, which carries the login when there
    /// is one: a server that needs a password refuses `HELLO` before `AUTH`.
    pub(crate) fn steps(&self) -> Vec<Step> {
        let mut steps = Vec::new();
        let refused_login = Refusal {
            kind: redis::ErrorKind::AuthenticationFailed,
            what: "Password authentication failed",
        };
        if self.resp3 {
            let mut hello = redis::cmd("HELLO");
            hello.arg(3);
            if let Some(password) = &self.password {
                hello
                    .arg("AUTH")
                    .arg(self.username.as_deref().unwrap_or("default"))
                    .arg(password);
            }
            let refusal = match self.password {
                Some(_) => refused_login,
                None => Refusal {
                    kind: redis::ErrorKind::ResponseError,
                    what: "Redis server refused RESP3",
                },
            };
            steps.push(Step {
                cmd: hello,
                refusal,
            });
        } else if let Some(password) = &self.password {
            let mut auth = redis::cmd("AUTH");
            if let Some(username) = &self.username {
                auth.arg(username);
            }
            auth.arg(password);
            steps.push(Step {
                cmd: auth,
                refusal: refused_login,
            });
        }
        if self.db != 0 {
            let mut select = redis::cmd("SELECT");
            select.arg(self.db);
            steps.push(Step {
                cmd: select,
                refusal: Refusal {
                    kind: redis::ErrorKind::ResponseError,
                    what: "Redis server refused to switch database",
                },
            });
        }
        steps
    }
}

/// One handshake command.
pub(crate) struct Step {
    pub(crate) cmd: redis::Cmd,
    pub(crate) refusal: Refusal,
}

/// How a server's refusal of a handshake command is reported.
#[derive(Clone, Copy)]
pub(crate) struct Refusal {
    kind: redis::ErrorKind,
    what: &'static str,
}

impl Refusal {
    /// The server's refusal as this kind, keeping its reason; failures of
    /// the connection itself stay as they are.
    pub(crate) fn of(self, error: redis::RedisError) -> redis::RedisError {
        if error.is_io_error() {
            return error;
        }
        let reason = match (error.code(), error.detail()) {
            (Some(code), Some(detail)) => format!("{code} {detail}"),
            (None, Some(detail)) => detail.to_string(),
            (Some(code), None) => code.to_string(),
            (None, None) => error.to_string(),
        };
        (self.kind, self.what, reason).into()
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn shown(steps: &[Step]) -> Vec<String> {
        steps
            .iter()
            .map(|step| {
                let packed = step.cmd.get_packed_command();
                String::from_utf8_lossy(&packed)
                    .split("\r\n")
                    .filter(|part| !part.is_empty() && !part.starts_with(['*', '$']))
                    .collect::<Vec<_>>()
                    .join(" ")
            })
            .collect()
    }

    #[test]
    fn each_url_gets_its_handshake() {
        let cases: [(&str, &[&str]); 6] = [
            ("redis://127.0.0.1/", &[]),
            ("redis://:pw@127.0.0.1/", &["AUTH pw"]),
            ("redis://app:pw@127.0.0.1/3", &["AUTH app pw", "SELECT 3"]),
            ("redis://127.0.0.1/?protocol=resp3", &["HELLO 3"]),
            (
                "redis://:pw@127.0.0.1/?protocol=resp3",
                &["HELLO 3 AUTH default pw"],
            ),
            (
                "redis://app:pw@127.0.0.1/2?protocol=resp3",
                &["HELLO 3 AUTH app pw", "SELECT 2"],
            ),
        ];
        for (url, expected) in cases {
            let info = redis::IntoConnectionInfo::into_connection_info(url).unwrap();
            let (handshake, bare) = Handshake::split(&info);
            assert_eq!(shown(&handshake.steps()), expected, "{url}");
            let plain = &bare.redis;
            assert!(
                plain.username.is_none() && plain.password.is_none(),
                "{url}"
            );
            assert_eq!(
                (plain.db, plain.protocol),
                (0, redis::ProtocolVersion::RESP2)
            );
            assert_eq!(bare.addr.to_string(), info.addr.to_string(), "{url}");
        }
    }
}

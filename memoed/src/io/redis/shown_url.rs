//! A server URL as messages and `Debug` output may show it: rebuilt from
//! what the URL parses to, with any login as `***`, so no part of a user
//! name or password can slip through whatever the URL's shape; and the texts
//! to wipe from messages that a library hands back.

/// A server URL as it may appear in messages, plus the login texts to wipe
/// from any message that a library hands back.
#[derive(Clone)]
pub(crate) struct ShownUrl {
    pub(crate) text: String,
    secrets: Vec<String>,
    users: Vec<String>,
}

impl ShownUrl {
    /// `redis://***@host:port/db` for a URL that parses; for one that does
    /// not, its host and path as written (`http://***@host:port/`), so
    /// the message says which server was meant, or its scheme alone
    /// (`redis://`) when a login holding `/`, `?` or `#` leaves no host
    /// that is surely not a piece of it.
    pub(crate) fn new(url: &str) -> Self {
        let mut shown = ShownUrl {
            text: String::new(),
            secrets: Vec::new(),
            users: Vec::new(),
        };
        shown.remember_raw_login(url);
        shown.text = match split_scheme(url) {
            Some((scheme, rest)) => {
                shown_form(&mut shown, scheme, rest).unwrap_or_else(|| unparsed_form(scheme, rest))
            }
            None => "(not a URL)".to_string(),
        };
        shown
    }

    /// Remembers as secrets every text of `url` that may be part of a login,
    /// read from the raw text, so a login that the parser reads otherwise
    /// (or not at all) is still wiped from messages.
    fn remember_raw_login(&mut self, url: &str) {
        let rest = url.split_once("://").map_or(url, |(_, rest)| rest);
        if let Some(at) = rest.rfind('@') {
            let login = &rest[..at];
            self.add_secret(login);
            if let Some((user, password)) = login.split_once(':') {
                self.add_user(user);
                self.add_secret(password);
            }
            // A login holding `/`, `?` or `#` unencoded falls apart in the
            // parser, and a message may quote a piece of it. Short pieces
            // are left, or every message would be starred through.
            for piece in login.split(['/', '?', '#', ':']) {
                if piece.len() >= 4 {
                    self.add_secret(piece);
                }
            }
        }
        // Unix-socket URLs carry the login as query parameters.
        if let Some((_, query)) = url.split_once('?') {
            for param in query.split(['&', '#']) {
                match param.split_once('=') {
                    Some(("pass" | "password", value)) => self.add_secret(value),
                    Some(("user" | "username", value)) => self.add_user(value),
                    _ => {}
                }
            }
        }
    }

    /// Remembers `secret`, and its percent-decoded form, for `scrub`.
    pub(crate) fn add_secret(&mut self, secret: &str) {
        for form in [secret.to_string(), percent_decode(secret)] {
            if !form.is_empty() && !self.secrets.contains(&form) {
                self.secrets.push(form);
            }
        }
    }

    /// Remembers a user name for `scrub`. Names are often short common
    /// words, so only whole words are replaced.
    pub(crate) fn add_user(&mut self, user: &str) {
        for form in [user.to_string(), percent_decode(user)] {
            if !form.is_empty() && !self.users.contains(&form) {
                self.users.push(form);
            }
        }
    }

    /// `message` with every secret and user name replaced by `***`.
    pub(crate) fn scrub(&self, message: &str) -> String {
        let mut message = message.to_string();
        for secret in &self.secrets {
            message = message.replace(secret.as_str(), "***");
        }
        for user in &self.users {
            message = replace_word(&message, user);
        }
        message
    }
}

/// The scheme and what follows `://`, when the scheme is one by its letters.
fn split_scheme(url: &str) -> Option<(&str, &str)> {
    let (scheme, rest) = url.split_once("://")?;
    let mut chars = scheme.chars();
    let starts_well = chars.next().is_some_and(|c| c.is_ascii_alphabetic());
    let rest_well = chars.all(|c| c.is_ascii_alphanumeric() || matches!(c, '+' | '-' | '.'));
    (starts_well && rest_well).then_some((scheme, rest))
}

/// The URL rebuilt from what it parses to, or `None` when it does not parse,
/// or when an `@` stands where the parser saw no login: past the first `/`,
/// `?` or `#` (a login holding one of those unencoded). Then the parser's
/// host, path or options may be pieces of the password.
fn shown_form(shown: &mut ShownUrl, scheme: &str, rest: &str) -> Option<String> {
    let authority_end = rest.find(['/', '?', '#']).unwrap_or(rest.len());
    let (authority, tail) = rest.split_at(authority_end);
    if tail.contains('@') {
        return None;
    }
    let (login, hosts) = match authority.rfind('@') {
        Some(at) => (&authority[..=at], &authority[at + 1..]),
        None => ("", authority),
    };
    let mark = if login.is_empty() { "" } else { "***@" };
    if let Some(base) = scheme.strip_suffix("+cluster") {
        // Seed nodes `host:port`, separated by commas, sharing one login.
        let mut seeds = Vec::new();
        for host in hosts.split(',').map(str::trim) {
            let info = parse(shown, base, &format!("{login}{host}{tail}"))?;
            let (host, _) = tcp_address(&info.addr)?;
            seeds.push(host);
        }
        return Some(format!("{scheme}://{mark}{}/", seeds.join(",")));
    }
    let info = parse(shown, scheme, rest)?;
    let mark = if info.redis.password.is_some() || info.redis.username.is_some() {
        "***@"
    } else {
        mark
    };
    let db = info.redis.db;
    if let Some((host, insecure)) = tcp_address(&info.addr) {
        let insecure = if insecure { "#insecure" } else { "" };
        return Some(format!("{scheme}://{mark}{host}/{db}{insecure}"));
    }
    #[cfg(unix)]
    if let redis::ConnectionAddr::Unix(path) = &info.addr {
        let mut query = Vec::new();
        if db != 0 {
            query.push(format!("db={db}"));
        }
        if info.redis.username.is_some() {
            query.push("user=***".to_string());
        }
        if info.redis.password.is_some() {
            query.push("pass=***".to_string());
        }
        let query = if query.is_empty() {
            String::new()
        } else {
            format!("?{}", query.join("&"))
        };
        return Some(format!("{scheme}://{}{query}", path.display()));
    }
    None
}

/// A URL the client does not read, shown as written without its login and
/// query (where a Unix socket's password would be): the host part after the
/// last `@` of the authority cannot hold a piece of the login, unless the
/// login holds `/`, `?` or `#` unencoded, which puts an `@` past them.
fn unparsed_form(scheme: &str, rest: &str) -> String {
    let authority_end = rest.find(['/', '?', '#']).unwrap_or(rest.len());
    let (authority, tail) = rest.split_at(authority_end);
    if tail.contains('@') {
        return format!("{scheme}://");
    }
    let (mark, hosts) = match authority.rfind('@') {
        Some(at) => ("***@", &authority[at + 1..]),
        None => ("", authority),
    };
    let path = tail.split(['?', '#']).next().unwrap_or("");
    format!("{scheme}://{mark}{hosts}{path}")
}

/// What the client makes of `scheme://rest`, its login remembered for
/// `scrub`. Without TLS support the client refuses `rediss://`; such a URL
/// is still shown, read as its plain twin.
fn parse(shown: &mut ShownUrl, scheme: &str, rest: &str) -> Option<redis::ConnectionInfo> {
    let read = |scheme: &str| {
        redis::IntoConnectionInfo::into_connection_info(format!("{scheme}://{rest}").as_str())
    };
    let info = match read(scheme) {
        Ok(info) => info,
        Err(_) if scheme == "rediss" => read("redis").ok()?,
        Err(_) => return None,
    };
    if let Some(password) = &info.redis.password {
        shown.add_secret(password);
    }
    if let Some(user) = &info.redis.username {
        shown.add_user(user);
    }
    Some(info)
}

/// `host:port` of a network address (IPv6 in brackets), and whether
/// certificates go unchecked.
fn tcp_address(addr: &redis::ConnectionAddr) -> Option<(String, bool)> {
    let (host, port, insecure) = match addr {
        redis::ConnectionAddr::Tcp(host, port) => (host, *port, false),
        redis::ConnectionAddr::TcpTls {
            host,
            port,
            insecure,
            ..
        } => (host, *port, *insecure),
        #[allow(unreachable_patterns)]
        _ => return None,
    };
    let host = if host.contains(':') {
        format!("[{host}]")
    } else {
        host.clone()
    };
    Some((format!("{host}:{port}"), insecure))
}

/// `text` with each occurrence of `word` that no letter, digit, `_` or `-`
/// touches replaced by `***`.
fn replace_word(text: &str, word: &str) -> String {
    let in_word = |c: Option<char>| c.is_some_and(|c| c.is_alphanumeric() || c == '_' || c == '-');
    let mut out = String::with_capacity(text.len());
    let mut rest = text;
    while let Some(at) = rest.find(word) {
        let before = match at {
            0 => out.chars().next_back(),
            _ => rest[..at].chars().next_back(),
        };
        let after = rest[at + word.len()..].chars().next();
        out.push_str(&rest[..at]);
        if in_word(before) || in_word(after) {
            out.push_str(word);
        } else {
            out.push_str("***");
        }
        rest = &rest[at + word.len()..];
    }
    out.push_str(rest);
    out
}

fn percent_decode(text: &str) -> String {
    let bytes = text.as_bytes();
    let mut out = Vec::with_capacity(bytes.len());
    let mut i = 0;
    while i < bytes.len() {
        let hex = |b: u8| (b as char).to_digit(16);
        if bytes[i] == b'%' && i + 2 < bytes.len() {
            if let (Some(h), Some(l)) = (hex(bytes[i + 1]), hex(bytes[i + 2])) {
                out.push((h * 16 + l) as u8);
                i += 3;
                continue;
            }
        }
        out.push(bytes[i]);
        i += 1;
    }
    String::from_utf8_lossy(&out).into_owned()
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn urls_are_shown_rebuilt_without_their_login() {
        let cases = [
            ("redis://127.0.0.1:6379/", "redis://127.0.0.1:6379/0"),
            ("redis://host", "redis://host:6379/0"),
            ("redis://:hunter2@host:6379/2", "redis://***@host:6379/2"),
            ("redis://app:hunter2@host/", "redis://***@host:6379/0"),
            ("rediss://app:p%40ss@host/", "rediss://***@host:6379/0"),
            ("redis://hunter2@host", "redis://***@host:6379/0"),
            ("redis://a:b@c@host/", "redis://***@host:6379/0"),
            ("redis://:pw@[::1]:7000/", "redis://***@[::1]:7000/0"),
            // A login holding `/`, `?` or `#` unencoded: only the scheme.
            ("redis://:abc/defSECRET@127.0.0.1:6390/", "redis://"),
            ("redis://:abc?defSECRET@127.0.0.1:6390/", "redis://"),
            ("redis://:abc#defSECRET@127.0.0.1:6390/", "redis://"),
            ("redis://abc#def@host/", "redis://"),
            ("redis://:a@b#c@host/", "redis://"),
            // Not read by the client: the host as written, without login
            // or query.
            (
                "redis://:pw@127.0.0.1:notaport/",
                "redis://***@127.0.0.1:notaport/",
            ),
            ("redis://127.0.0.1:notaport/", "redis://127.0.0.1:notaport/"),
            ("http://127.0.0.1:6379/", "http://127.0.0.1:6379/"),
            ("bogus://app:pw@host/x?pass=hunter2", "bogus://***@host/x"),
            ("bogus://app:pw@host/", "bogus://***@host/"),
            ("not a url :hunter2@", "(not a URL)"),
            ("hunter2@127.0.0.1:6379", "(not a URL)"),
            (
                "redis+unix:///run/redis.sock?db=1&pass=hunter2",
                "redis+unix:///run/redis.sock?db=1&pass=***",
            ),
            (
                "redis+cluster://app:pw@n1:7000,n2:7001/",
                "redis+cluster://***@n1:7000,n2:7001/",
            ),
            ("redis+cluster://n1:7000/", "redis+cluster://n1:7000/"),
        ];
        for (url, shown) in cases {
            assert_eq!(ShownUrl::new(url).text, shown, "{url}");
        }
    }

    #[test]
    fn scrub_removes_every_reading_of_the_login() {
        let cases = [
            ("redis://app:p%40ss@host/", "auth p%40ss / p@ss failed"),
            ("redis://:abc/defSECRET@host/", "abc/defSECRET or defSECRET"),
        ];
        for (url, message) in cases {
            let scrubbed = ShownUrl::new(url).scrub(message);
            for piece in ["p@ss", "p%40ss", "defSECRET", "abc"] {
                assert!(!scrubbed.contains(piece), "{url}: {scrubbed}");
            }
        }
    }

    #[test]
    fn user_names_are_scrubbed_as_whole_words() {
        let shown = ShownUrl::new("redis://app:pw@host/");
        assert_eq!(
            shown.scrub("NOPERM User app has no permissions to run the 'get' command; app."),
            "NOPERM User *** has no permissions to run the 'get' command; ***."
        );
        assert_eq!(shown.scrub("happy apps app_x"), "happy apps app_x");
    }
}

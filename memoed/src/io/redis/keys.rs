//! Where a store's entries live: the key `PREFIX:#KEY`, where `KEY` is a
//! readable text of the key (`42`, `"alice"`, `(7,"eu")`).
//!
//! The separator `:#` never occurs inside the prefix as written into a key
//! (`#` and `%` in a prefix are written `%23` and `%25`), so the first `:#`
//! of a key ends its prefix. No store's key can then begin with another
//! store's prefix and separator, whatever the two prefixes are (`users`
//! and `users:v2`, `p` and `p:"`), and clearing a store, which matches
//! `PREFIX:#*`, removes its own entries and nothing else.

use serde::Serialize;

/// What stands between a store's prefix and the text of a key.
pub(crate) const SEPARATOR: &str = ":#";

/// The start of every key of the store `prefix`: the prefix, with `#` and
/// `%` percent-encoded, and the separator.
pub(crate) fn key_head(prefix: &str) -> String {
    let mut head = String::with_capacity(prefix.len() + SEPARATOR.len());
    for c in prefix.chars() {
        match c {
            '#' => head.push_str("%23"),
            '%' => head.push_str("%25"),
            c => head.push(c),
        }
    }
    head.push_str(SEPARATOR);
    head
}

/// `head` followed by a readable text of `key` that tells distinct keys
/// apart: strings quoted and escaped, tuples and structs in parentheses,
/// `Some(..)` and `None` kept apart, floats with their sign and `NaN`.
pub(crate) fn key_text<K: Serialize + ?Sized>(head: &str, key: &K) -> Result<String, String> {
    let mut text = String::with_capacity(head.len() + 24);
    text.push_str(head);
    ron::ser::to_writer(&mut text, key).map_err(|e| e.to_string())?;
    Ok(text)
}

/// The `SCAN` pattern of every key under `head`: the head with the
/// pattern's special characters escaped, then `*`.
pub(crate) fn scan_pattern(head: &str) -> String {
    let mut pattern = String::with_capacity(head.len() + 4);
    for c in head.chars() {
        if matches!(c, '*' | '?' | '[' | ']' | '\\' | '^' | '-') {
            pattern.push('\\');
        }
        pattern.push(c);
    }
    pattern.push('*');
    pattern
}

#[cfg(test)]
mod tests {
    use super::*;

    /// Does a glob pattern of `SCAN MATCH` match `text`? Enough of the
    /// pattern language for what `scan_pattern` writes: `*` and `\`.
    fn glob_matches(pattern: &str, text: &str) -> bool {
        let mut literal = String::new();
        let mut chars = pattern.chars();
        while let Some(c) = chars.next() {
            match c {
                '\\' => literal.push(chars.next().unwrap()),
                '*' => {
                    assert!(chars.next().is_none(), "a `*` only at the end");
                    return text.starts_with(&literal);
                }
                c => literal.push(c),
            }
        }
        text == literal
    }

    #[test]
    fn keys_are_the_prefix_the_separator_and_a_readable_key() {
        assert_eq!(key_text(&key_head("users"), &42u64).unwrap(), "users:#42");
        assert_eq!(
            key_text(&key_head("memoed::F"), &(1u32, "x")).unwrap(),
            "memoed::F:#(1,\"x\")"
        );
        assert_eq!(key_head("a#b%c"), "a%23b%25c:#");
        assert_eq!(
            scan_pattern(&key_head("a*b?[c]\\")),
            "a\\*b\\?\\[c\\]\\\\:#*"
        );
    }

    #[test]
    fn key_texts_tell_keys_apart() {
        #[derive(Serialize)]
        struct Query<'a> {
            user: u32,
            tag: &'a str,
        }
        assert_eq!(key_text("p:#", &"ab").unwrap(), "p:#\"ab\"");
        assert_eq!(
            key_text("p:#", &Query { user: 3, tag: "t" }).unwrap(),
            "p:#(user:3,tag:\"t\")"
        );
        let distinct = [
            key_text("", &None::<Option<u8>>).unwrap(),
            key_text("", &Some(None::<u8>)).unwrap(),
            key_text("", &"a,b").unwrap(),
            key_text("", &"a\"b").unwrap(),
            key_text("", &"a\\\"b").unwrap(),
            key_text("", &0.0f64).unwrap(),
            key_text("", &-0.0f64).unwrap(),
            key_text("", &f64::NAN).unwrap(),
            key_text("", &f64::INFINITY).unwrap(),
        ];
        for (i, a) in distinct.iter().enumerate() {
            for b in &distinct[i + 1..] {
                assert_ne!(a, b);
            }
        }
    }

    #[test]
    fn no_store_matches_another_stores_keys() {
        let prefixes = [
            "users",
            "users:v2",
            "users:",
            "users:#",
            "users#",
            "users%23",
            "p",
            "p:x",
            "p:\"",
            "p:#",
            "p:",
            "p::",
            "",
            ":",
            "#",
            "%",
            "%23",
            "*",
            "a*",
            "memoed::F",
            "memoed::F:",
        ];
        let keys: [&dyn erased::Key; 7] = [&1u32, &"", &":", &":#", &"\":\"", &("x", 2u8), &()];
        for store in prefixes {
            let pattern = scan_pattern(&key_head(store));
            for other in prefixes {
                for key in keys {
                    let text = key.text(&key_head(other));
                    assert_eq!(
                        glob_matches(&pattern, &text),
                        store == other,
                        "store {store:?} clearing {text:?} of store {other:?}"
                    );
                }
            }
        }
    }

    /// Keys of several types in one table.
    mod erased {
        pub(super) trait Key {
            fn text(&self, head: &str) -> String;
        }

        impl<T: serde::Serialize> Key for T {
            fn text(&self, head: &str) -> String {
                super::key_text(head, self).unwrap()
            }
        }
    }
}

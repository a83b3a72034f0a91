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

use super::key_writer;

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
    let mut text = String::with_capacity(head.len() + 32);
    write_key_text(&mut text, head, key)?;
    Ok(text)
}

fn write_key_text<K: Serialize + ?Sized>(
    text: &mut String,
    head: &str,
    key: &K,
) -> Result<(), String> {
    text.push_str(head);
    if key_writer::write_key(text, key).is_err() {
        // A shape the plain writer leaves to the general serializer, which
        // writes the same text for every shape the plain one writes.
        text.truncate(head.len());
        ron::ser::to_writer(&mut *text, key).map_err(|e| e.to_string())?;
    }
    Ok(())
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

    /// Writes `key` both ways: the plain writer's text must be the general
    /// serializer's, and it must write the shapes expected of it.
    fn same_text<K: Serialize + ?Sized>(what: &str, key: &K, plain: bool) {
        let Ok(general) = ron::to_string(key) else {
            assert!(key_text("", key).is_err(), "{what}: refused by both");
            return;
        };
        let mut text = String::new();
        match key_writer::write_key(&mut text, key) {
            Ok(()) => assert_eq!(text, general, "{what}"),
            Err(_) => assert!(!plain, "{what}: left to the general serializer"),
        }
        assert_eq!(key_text("", key).unwrap(), general, "{what}");
    }

    #[test]
    fn the_plain_writer_writes_what_the_general_serializer_writes() {
        #[derive(Serialize)]
        struct Query<'a> {
            user: u32,
            tag: &'a str,
            limit: Option<u8>,
        }
        #[derive(Serialize)]
        struct Pair(u64, i64);
        #[derive(Serialize)]
        struct Wrapped(String);
        #[derive(Serialize)]
        struct Unit;
        #[derive(Serialize)]
        struct Empty {}
        #[derive(Serialize)]
        enum Region {
            Eu,
            #[serde(rename = "true")]
            Odd,
            Mixed(u8),
        }
        #[derive(Serialize)]
        struct WithRange {
            range: std::ops::Range<u8>,
        }
        #[derive(Serialize)]
        struct Renamed {
            #[serde(rename = "two words")]
            field: u8,
        }
        let strings = [
            "",
            "plain",
            "with space",
            "quote\"",
            "apostrophe'",
            "back\\slash",
            "tab\t",
            "new\nline",
            "nul\0",
            "bell\u{7}",
            "é",
            "日本",
            "emoji 🎉",
            "\u{200b}",
            "\u{7f}",
        ];
        for s in strings {
            same_text(s, s, true);
            same_text(s, &Some(s.to_string()), true);
        }
        for n in [0u64, 1, 9, 10, 99, 12345, u64::MAX] {
            same_text("u64", &n, true);
        }
        for n in [0i64, -1, -10, i64::MIN, i64::MAX] {
            same_text("i64", &n, true);
        }
        // 128-bit integers, which the general serializer refuses, in full.
        assert_eq!(key_text("", &u128::MAX).unwrap(), u128::MAX.to_string());
        assert_eq!(key_text("", &i128::MIN).unwrap(), i128::MIN.to_string());
        same_text("i8", &i8::MIN, true);
        same_text("bools", &(true, false), true);
        same_text("unit", &(), true);
        same_text("1-tuple", &(5u8,), true);
        same_text("tuple", &(1u32, "x", Some(2u8), None::<u8>), true);
        same_text("nested", &((1u8, (2u8, 3u8)), [4u8, 5]), true);
        same_text("vec", &vec![1u16, 2, 3], true);
        same_text("empty vec", &Vec::<u8>::new(), true);
        same_text(
            "struct",
            &Query {
                user: 3,
                tag: "t",
                limit: None,
            },
            true,
        );
        same_text("tuple struct", &Pair(1, -1), true);
        same_text("newtype", &Wrapped("w".into()), true);
        same_text("unit struct", &Unit, true);
        same_text("empty struct", &Empty {}, true);
        same_text("variant", &Region::Eu, true);
        same_text("raw variant", &Region::Odd, false);
        same_text("data variant", &Region::Mixed(1), false);
        same_text("float", &(1u8, 1.5f64), false);
        same_text("char", &'c', false);
        same_text("range", &WithRange { range: 1..2 }, false);
        same_text("renamed field", &Renamed { field: 1 }, false);
        same_text(
            "map",
            &std::collections::BTreeMap::from([(1u8, "a")]),
            false,
        );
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

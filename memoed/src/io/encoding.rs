//! How keys and values of the IO stores become bytes and text.
//!
//! A value is stored as one format-version byte followed by its postcard
//! encoding. A blob with another version byte, or one that does not decode
//! to exactly the expected type with nothing left over, is treated as absent:
//! stores written by another version of a program, or damaged on the way,
//! turn into misses instead of errors.

use serde::de::DeserializeOwned;
use serde::Serialize;

/// The first byte of every stored value. Changing how values are laid out
/// means a new number here, so old entries read as misses.
pub(crate) const FORMAT_VERSION: u8 = 1;

/// The stored form of `value`: the version byte, then postcard.
pub(crate) fn encode_value<V: Serialize + ?Sized>(value: &V) -> Result<Vec<u8>, String> {
    postcard::to_extend(value, vec![FORMAT_VERSION]).map_err(|e| e.to_string())
}

/// The value a stored blob holds, or `None` when it is of another version,
/// damaged, or of another type.
pub(crate) fn decode_value<V: DeserializeOwned>(blob: &[u8]) -> Option<V> {
    match blob.split_first() {
        Some((&FORMAT_VERSION, body)) => match postcard::take_from_bytes::<V>(body) {
            Ok((value, [])) => Some(value),
            _ => None,
        },
        _ => None,
    }
}

/// A key as compact bytes, for stores that index by blob. Postcard writes
/// each value of a type in exactly one way, so distinct keys get distinct
/// bytes.
#[cfg(feature = "disk")]
pub(crate) fn with_key_bytes<K: Serialize + ?Sized, R>(
    key: &K,
    f: impl FnOnce(&[u8]) -> R,
) -> Result<R, String> {
    // Most keys fit on the stack; the rest take the allocating way.
    let mut buffer = [0u8; 64];
    match postcard::to_slice(key, &mut buffer) {
        Ok(bytes) => Ok(f(bytes)),
        Err(postcard::Error::SerializeBufferFull) => Ok(f(&encode_key_bytes(key)?)),
        Err(e) => Err(e.to_string()),
    }
}

/// The bytes of [`with_key_bytes`], owned.
#[cfg(feature = "disk")]
pub(crate) fn encode_key_bytes<K: Serialize + ?Sized>(key: &K) -> Result<Vec<u8>, String> {
    postcard::to_allocvec(key).map_err(|e| e.to_string())
}

/// `prefix`, `:` and a readable text of `key` that tells distinct keys
/// apart: strings quoted and escaped, tuples and structs in parentheses,
/// `Some(..)` and `None` kept apart, floats with their sign and `NaN`.
#[cfg(any(feature = "redis", feature = "redis_tokio"))]
pub(crate) fn key_text<K: Serialize + ?Sized>(prefix: &str, key: &K) -> Result<String, String> {
    let mut text = String::with_capacity(prefix.len() + 24);
    text.push_str(prefix);
    text.push(':');
    ron::ser::to_writer(&mut text, key).map_err(|e| e.to_string())?;
    Ok(text)
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn values_round_trip_behind_the_version_byte() {
        let blob = encode_value(&("text".to_string(), vec![1u8, 2, 3], Some(7u64))).unwrap();
        assert_eq!(blob[0], FORMAT_VERSION);
        let back: Option<(String, Vec<u8>, Option<u64>)> = decode_value(&blob);
        assert_eq!(back, Some(("text".to_string(), vec![1, 2, 3], Some(7))));
        let unit = encode_value(&()).unwrap();
        assert_eq!(decode_value::<()>(&unit), Some(()));
    }

    #[test]
    fn blobs_that_do_not_decode_are_absent() {
        let good = encode_value(&"hello".to_string()).unwrap();
        let mut other_version = good.clone();
        other_version[0] = FORMAT_VERSION + 1;
        let mut trailing = good.clone();
        trailing.push(0);
        let truncated = &good[..good.len() - 1];
        // A length prefix announcing far more bytes than there are.
        let huge_length = [FORMAT_VERSION, 0xff, 0xff, 0xff, 0xff, 0x0f, b'a'];
        let not_utf8 = [FORMAT_VERSION, 2, 0xff, 0xfe];
        let cases: &[(&str, &[u8])] = &[
            ("empty", &[]),
            ("version byte alone", &[FORMAT_VERSION]),
            ("other version", &other_version),
            ("trailing byte", &trailing),
            ("truncated", truncated),
            ("huge length", &huge_length),
            ("not UTF-8", &not_utf8),
        ];
        for (name, blob) in cases {
            assert_eq!(decode_value::<String>(blob), None, "{name}");
        }
    }

    #[cfg(any(feature = "redis", feature = "redis_tokio"))]
    #[test]
    fn key_texts_are_readable_and_tell_keys_apart() {
        #[derive(Serialize)]
        struct Query<'a> {
            user: u32,
            tag: &'a str,
        }
        assert_eq!(key_text("p", &42u64).unwrap(), "p:42");
        assert_eq!(key_text("p", &"ab").unwrap(), "p:\"ab\"");
        assert_eq!(key_text("p", &(1u32, "x")).unwrap(), "p:(1,\"x\")");
        assert_eq!(
            key_text("p", &Query { user: 3, tag: "t" }).unwrap(),
            "p:(user:3,tag:\"t\")"
        );
        let distinct = [
            key_text("p", &None::<Option<u8>>).unwrap(),
            key_text("p", &Some(None::<u8>)).unwrap(),
            key_text("p", &"a,b").unwrap(),
            key_text("p", &"a\"b").unwrap(),
            key_text("p", &"a\\\"b").unwrap(),
            key_text("p", &0.0f64).unwrap(),
            key_text("p", &-0.0f64).unwrap(),
            key_text("p", &f64::NAN).unwrap(),
            key_text("p", &f64::INFINITY).unwrap(),
        ];
        for (i, a) in distinct.iter().enumerate() {
            for b in &distinct[i + 1..] {
                assert_ne!(a, b);
            }
        }
    }
}

//! How values of the IO stores, and keys of the disk store, become bytes.
//!
//! A value is stored as one format-version byte, an 8-byte fingerprint of
//! its Rust type, and its postcard encoding. A blob with another version
//! byte or fingerprint, or one that does not decode to exactly the expected
//! type with nothing left over, is treated as absent: stores written by
//! another version of a program, for another value type, or damaged on the
//! way, turn into misses instead of errors or wrong values.
//!
//! The fingerprint is a hash of the type's name (with its module path and
//! generic arguments, as `std::any::type_name` gives it) and its size. It
//! tells `i64` from `u64`, `u32` from `i32` and `String` from `u64`, whose
//! postcard forms decode as one another. It cannot see a change inside a
//! type that keeps its name and size: a struct whose fields were reordered
//! or changed to others of the same sizes, an enum whose variants were
//! renamed. Such a change needs a new store: a new `name` for the disk
//! store, a new `cache_prefix_block` for Redis. A type moved to another
//! module, or a compiler that prints type names differently, changes the
//! fingerprint, which costs misses, never wrong values.

use serde::de::DeserializeOwned;
use serde::Serialize;

/// The first byte of every stored value. Changing how values are laid out
/// means a new number here, so old entries read as misses.
pub(crate) const FORMAT_VERSION: u8 = 2;

/// The bytes every stored value begins with: the format byte and the
/// fingerprint.
pub(crate) const HEADER_LEN: usize = 1 + 8;

/// The fingerprint of the value type `V`: a hash of its type name and its
/// size, the same in every process built by the same compiler.
#[inline]
pub(crate) fn fingerprint<V>() -> [u8; 8] {
    let name = std::any::type_name::<V>().as_bytes();
    let size = (std::mem::size_of::<V>() as u64).to_le_bytes();
    fnv1a_extend(fnv1a(name), &size)
}

/// 64-bit FNV-1a of `bytes`: fixed across processes and platforms, which a
/// std hasher does not promise.
pub(crate) fn fnv1a(bytes: &[u8]) -> [u8; 8] {
    fnv1a_extend(0xcbf2_9ce4_8422_2325u64.to_le_bytes(), bytes)
}

fn fnv1a_extend(hash: [u8; 8], bytes: &[u8]) -> [u8; 8] {
    const PRIME: u64 = 0x0000_0100_0000_01b3;
    let mut hash = u64::from_le_bytes(hash);
    for &byte in bytes {
        hash = (hash ^ u64::from(byte)).wrapping_mul(PRIME);
    }
    hash.to_le_bytes()
}

/// The stored form of `value`: the version byte, the fingerprint of `V`,
/// then postcard.
pub(crate) fn encode_value<V: Serialize>(value: &V) -> Result<Vec<u8>, String> {
    let mut header = Vec::with_capacity(HEADER_LEN + 16);
    header.push(FORMAT_VERSION);
    header.extend_from_slice(&fingerprint::<V>());
    postcard::to_extend(value, header).map_err(|e| e.to_string())
}

/// The value a stored blob holds, or `None` when it is of another format
/// version, was written for another value type, or is damaged.
pub(crate) fn decode_value<V: DeserializeOwned>(blob: &[u8]) -> Option<V> {
    match blob.split_first_chunk::<HEADER_LEN>() {
        Some((header, body))
            if header[0] == FORMAT_VERSION && header[1..] == fingerprint::<V>() =>
        {
            match postcard::take_from_bytes::<V>(body) {
                Ok((value, [])) => Some(value),
                _ => None,
            }
        }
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

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn values_round_trip_behind_the_version_byte() {
        let blob = encode_value(&("text".to_string(), vec![1u8, 2, 3], Some(7u64))).unwrap();
        assert_eq!(blob[0], FORMAT_VERSION);
        assert_eq!(
            blob[1..HEADER_LEN],
            fingerprint::<(String, Vec<u8>, Option<u64>)>()
        );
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
        let mut other_type = good.clone();
        other_type[1] ^= 1;
        let mut trailing = good.clone();
        trailing.push(0);
        let truncated = &good[..good.len() - 1];
        // A length prefix announcing far more bytes than there are.
        let with_header = |body: &[u8]| {
            let mut blob = good[..HEADER_LEN].to_vec();
            blob.extend_from_slice(body);
            blob
        };
        let huge_length = with_header(&[0xff, 0xff, 0xff, 0xff, 0x0f, b'a']);
        let not_utf8 = with_header(&[2, 0xff, 0xfe]);
        let cases: &[(&str, &[u8])] = &[
            ("empty", &[]),
            ("version byte alone", &[FORMAT_VERSION]),
            ("header cut short", &good[..HEADER_LEN - 1]),
            ("other version", &other_version),
            ("other fingerprint", &other_type),
            ("trailing byte", &trailing),
            ("truncated", truncated),
            ("huge length", &huge_length),
            ("not UTF-8", &not_utf8),
        ];
        for (name, blob) in cases {
            assert_eq!(decode_value::<String>(blob), None, "{name}");
        }
    }

    #[test]
    fn a_value_written_for_another_type_is_absent() {
        // Pairs whose postcard forms decode as each other: only the
        // fingerprint tells them apart.
        assert_eq!(decode_value::<u64>(&encode_value(&-500i64).unwrap()), None);
        assert_eq!(decode_value::<i32>(&encode_value(&7u32).unwrap()), None);
        assert_eq!(decode_value::<String>(&encode_value(&0u64).unwrap()), None);
        assert_eq!(decode_value::<Vec<u8>>(&encode_value(&"ab").unwrap()), None);
        assert_eq!(
            decode_value::<u32>(&encode_value(&Some(1u32)).unwrap()),
            None
        );
        assert_eq!(
            decode_value::<i64>(&encode_value(&-500i64).unwrap()),
            Some(-500)
        );
        // The fingerprint is fixed: stores written by one build are read by
        // the next. A change here makes every stored value a miss.
        assert_eq!(fingerprint::<u64>(), [58, 138, 100, 215, 40, 99, 33, 142]);
        assert_ne!(fingerprint::<u64>(), fingerprint::<i64>());
        assert_ne!(fingerprint::<Vec<u8>>(), fingerprint::<Vec<i8>>());
    }
}

//! The file name of a store, from its name.

/// The longest stem this store writes. With the longest suffix it adds,
/// `.sqlite3.damaged-<seconds>-<n>-wal`, a file name stays well inside the
/// 255 bytes that common file systems take.
const MAX_STEM: usize = 200;

/// The file name, without extension, of the store `name`: ASCII letters,
/// digits, `_` and `-` as they are, every other byte as `%XX`. Distinct
/// names give distinct files, and none holds a separator, a dot or a
/// control character.
///
/// A stem longer than [`MAX_STEM`] is cut to a readable head, `~` and 16
/// hex digits of a hash of the whole name. `~` is never part of an escaped
/// name, so a cut stem cannot equal the stem of a short name.
pub(crate) fn file_stem(name: &str) -> String {
    let mut stem = String::with_capacity(name.len());
    for byte in name.bytes() {
        if byte.is_ascii_alphanumeric() || byte == b'_' || byte == b'-' {
            stem.push(byte as char);
        } else {
            stem.push_str(&format!("%{byte:02X}"));
        }
    }
    if stem.len() <= MAX_STEM {
        return stem;
    }
    let mut head = MAX_STEM - 17;
    // Never cut an escape in two.
    while stem[..head].ends_with('%') || stem[..head - 1].ends_with('%') {
        head -= 1;
    }
    let hash = u64::from_le_bytes(crate::io::encoding::fnv1a(name.as_bytes()));
    format!("{}~{hash:016x}", &stem[..head])
}

//! What a fetched blob holds: a value, or damage to remove.

use serde::de::DeserializeOwned;

use super::server::Server;
use crate::io::encoding;

/// What a fetched blob holds.
pub(crate) enum Decoded<V> {
    /// The value, or `None` for a miss.
    Value(Option<V>),
    /// Nothing usable: a miss, and the command that removes the blob.
    Damaged(redis::Cmd),
}

impl Server {
    /// The value of a fetched blob. A blob that does not decode (another
    /// format or type, or damaged) is no value, and comes with the command
    /// that removes it.
    pub(crate) fn decode<V: DeserializeOwned>(
        &self,
        key: &str,
        blob: Option<Vec<u8>>,
    ) -> Decoded<V> {
        let Some(blob) = blob else {
            return Decoded::Value(None);
        };
        match encoding::decode_value(&blob) {
            Some(value) => Decoded::Value(Some(value)),
            None => Decoded::Damaged(self.commands.remove_damaged(key, &blob)),
        }
    }
}

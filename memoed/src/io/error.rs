//! What the error of every IO store holds and how it reads: the kind of
//! failure, the operation, the store, where it lives, and why, in one line
//! that `Debug` repeats with the kind in front, so a failed `expect` reads
//! like the message.

use std::fmt;

/// The parts every store's error shares. `Kind` is the store's own enum of
/// failure kinds; where the store lives (a server, a file) is the store
/// error's own field, as its type differs.
#[derive(Clone, Debug)]
pub(crate) struct ErrorParts<Kind> {
    pub(crate) kind: Kind,
    /// `build`, `get`, `set`, `remove`, `clear`, or an operation of the
    /// store's own.
    pub(crate) operation: &'static str,
    /// The store's name or key prefix.
    pub(crate) store: String,
    pub(crate) message: String,
}

impl<Kind: fmt::Debug> ErrorParts<Kind> {
    /// `<what> store `<store>` at <place>: <operation> failed: <message>`.
    pub(crate) fn write(
        &self,
        f: &mut fmt::Formatter<'_>,
        what: &str,
        place: impl fmt::Display,
    ) -> fmt::Result {
        write!(
            f,
            "{what} store `{}` at {place}: {} failed: {}",
            self.store, self.operation, self.message
        )
    }

    /// `<type name>(<kind>): ` and the line of [`write`](Self::write).
    pub(crate) fn write_debug(
        &self,
        f: &mut fmt::Formatter<'_>,
        type_name: &str,
        what: &str,
        place: impl fmt::Display,
    ) -> fmt::Result {
        write!(f, "{type_name}({:?}): ", self.kind)?;
        self.write(f, what, place)
    }
}

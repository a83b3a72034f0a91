//! The build's job slots, shared with the crates cargo compiles alongside.
//!
//! Cargo runs the build script on one job slot and hands it the rest of the
//! build's free slots through GNU make's jobserver protocol: a pipe (or named
//! pipe) holding one byte per free slot. A unit compiled beyond the first takes
//! a byte before it starts and writes it back when it ends, so the C++ units
//! fill only the slots no crate is using, and a crate on the build's critical
//! path (syn, in most projects) is not slowed by them.
//!
//! The pipe is opened again through `/proc/self/fd` in non-blocking mode, so
//! a slot is taken only when one is free at once and the script never waits
//! inside a read it cannot interrupt (which could lose a slot when the script
//! ends). Where that is not possible (not Linux, no jobserver in
//! `CARGO_MAKEFLAGS`, a descriptor that is not a pipe), `Jobserver::from_env`
//! returns `None` and every unit starts at once.

use std::fs::File;
use std::io::{ErrorKind, Read, Write};

pub struct Jobserver {
    read: File,
    write: File,
}

/// A slot taken from the jobserver: the byte read, written back on release.
pub struct Slot(u8);

impl Jobserver {
    pub fn from_env() -> Option<Self> {
        let flags = std::env::var("CARGO_MAKEFLAGS").ok()?;
        let auth = flags.split_whitespace().rev().find_map(|flag| {
            flag.strip_prefix("--jobserver-auth=")
                .or_else(|| flag.strip_prefix("--jobserver-fds="))
        })?;
        let (read, write) = match auth.strip_prefix("fifo:") {
            Some(path) => (path.to_string(), path.to_string()),
            None => {
                let (r, w) = auth.split_once(',')?;
                let (r, w): (u32, u32) = (r.parse().ok()?, w.parse().ok()?);
                (format!("/proc/self/fd/{r}"), format!("/proc/self/fd/{w}"))
            }
        };
        open_pipes(&read, &write)
    }

    /// A free slot, if there is one right now.
    pub fn try_acquire(&mut self) -> Option<Slot> {
        let mut byte = [0u8; 1];
        loop {
            match self.read.read(&mut byte) {
                Ok(1) => return Some(Slot(byte[0])),
                Err(e) if e.kind() == ErrorKind::Interrupted => continue,
                _ => return None,
            }
        }
    }

    pub fn release(&mut self, slot: Slot) {
        // A failed write would lose the slot for the rest of the build; there
        // is nothing better to do with it than try again once.
        if self.write.write_all(&[slot.0]).is_err() {
            let _ = self.write.write_all(&[slot.0]);
        }
    }
}

/// O_NONBLOCK where its value is the generic Linux one (`/proc/self/fd` is
/// Linux's too); elsewhere the units do without the jobserver.
fn nonblocking_flag() -> Option<i32> {
    let generic_linux = cfg!(all(
        target_os = "linux",
        any(
            target_arch = "x86_64",
            target_arch = "x86",
            target_arch = "aarch64",
            target_arch = "arm",
            target_arch = "riscv64",
            target_arch = "loongarch64",
            target_arch = "s390x"
        )
    ));
    generic_linux.then_some(0o4000)
}

#[cfg(unix)]
fn open_pipes(read: &str, write: &str) -> Option<Jobserver> {
    use std::fs::OpenOptions;
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    let nonblocking = nonblocking_flag()?;
    let is_pipe = |path: &str| std::fs::metadata(path).is_ok_and(|m| m.file_type().is_fifo());
    if !is_pipe(read) || !is_pipe(write) {
        return None;
    }
    let read = OpenOptions::new()
        .read(true)
        .custom_flags(nonblocking)
        .open(read)
        .ok()?;
    let write = OpenOptions::new().write(true).open(write).ok()?;
    Some(Jobserver { read, write })
}

#[cfg(not(unix))]
fn open_pipes(_read: &str, _write: &str) -> Option<Jobserver> {
    let _ = nonblocking_flag;
    None
}

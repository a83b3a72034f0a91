//! The build's job slots, shared with the crates cargo compiles alongside
//! through GNU make's jobserver protocol: a pipe holding one byte per free
//! slot. The pipe is opened again in non-blocking mode, so a slot is taken
//! only when one is free at once. Where that is not possible (not Linux, no
//! jobserver, not a pipe), `from_env` gives `None`.

use std::fs::File;
use std::io::{Read, Write};

pub struct Jobserver {
    read: File,
    write: File,
}

/// A slot taken: the byte read, written back when the slot is dropped.
pub struct Slot<'a> {
    byte: u8,
    write: &'a File,
}

impl Jobserver {
    pub fn from_env() -> Option<Self> {
        let flags = std::env::var("CARGO_MAKEFLAGS").ok()?;
        let auth = flags
            .split_whitespace()
            .rev()
            .find_map(|flag| flag.strip_prefix("--jobserver-auth="))?;
        let (read, write) = match auth.strip_prefix("fifo:") {
            Some(path) => (path.to_string(), path.to_string()),
            None => {
                let (r, w) = auth.split_once(',')?;
                let (r, w): (u32, u32) = (r.parse().ok()?, w.parse().ok()?);
                (format!("/proc/self/fd/{r}"), format!("/proc/self/fd/{w}"))
            }
        };
        // Linux's `/proc/self/fd`, and O_NONBLOCK's value where it is the
        // generic one.
        #[cfg(all(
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
        ))]
        {
            use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
            let is_pipe =
                |path: &str| std::fs::metadata(path).is_ok_and(|m| m.file_type().is_fifo());
            if is_pipe(&read) && is_pipe(&write) {
                let read = File::options()
                    .read(true)
                    .custom_flags(0o4000)
                    .open(read)
                    .ok()?;
                let write = File::options().write(true).open(write).ok()?;
                return Some(Jobserver { read, write });
            }
        }
        let _ = (read, write);
        None
    }

    /// A free slot, if there is one right now.
    pub fn try_acquire(&self) -> Option<Slot<'_>> {
        let mut byte = [0u8; 1];
        let read = (&self.read).read(&mut byte).ok()? == 1;
        read.then_some(Slot {
            byte: byte[0],
            write: &self.write,
        })
    }
}

impl Drop for Slot<'_> {
    fn drop(&mut self) {
        // Nothing better to do if it fails: the build goes on with a slot less.
        let _ = self.write.write_all(&[self.byte]);
    }
}

# Sourced by the bench scripts: the head of a generated crate's Cargo.toml.
package_head() { # name
  cat <<TOML
[package]
name = "$1"
version = "0.0.0"
edition = "2021"
publish = false
TOML
}

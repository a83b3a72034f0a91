//! Whom a `rediss://` connection trusts: the platform's roots, plus a
//! private CA when one is named, so a server whose certificate a company's
//! own CA signed is verified rather than trusted blindly.

use std::path::Path;

use rustls::pki_types::pem::PemObject;
use rustls::pki_types::CertificateDer;
use rustls::RootCertStore;

/// Where the private CA comes from when the builder names none.
pub(crate) const CA_VARIABLE: &str = "MEMOED_REDIS_CA";

/// The certificates a TLS client of these stores trusts: the CA file's and
/// the platform's, as one PEM bundle (the form the client takes).
pub(crate) fn trust_with_ca(ca_file: &Path) -> Result<redis::TlsCertificates, String> {
    let shown = ca_file.display();
    let pem =
        std::fs::read(ca_file).map_err(|e| format!("cannot read the CA file {shown}: {e}"))?;
    let private = CertificateDer::pem_slice_iter(&pem)
        .collect::<Result<Vec<_>, _>>()
        .map_err(|e| format!("the CA file {shown} is not PEM: {e}"))?;
    if private.is_empty() {
        return Err(format!("the CA file {shown} holds no certificate"));
    }
    let mut store = RootCertStore::empty();
    for certificate in &private {
        store
            .add(certificate.clone())
            .map_err(|e| format!("the CA file {shown} holds an unusable certificate: {e}"))?;
    }
    let mut bundle = pem;
    bundle.push(b'\n');
    // The platform's roots that the verifier accepts; a store that cannot be
    // read leaves the private CA alone, which is what such a setup needs.
    for certificate in rustls_native_certs::load_native_certs().certs {
        if store.add(certificate.clone()).is_ok() {
            append_pem(&mut bundle, &certificate);
        }
    }
    Ok(redis::TlsCertificates {
        client_tls: None,
        root_cert: Some(bundle),
    })
}

/// Appends `certificate` as a PEM block.
fn append_pem(out: &mut Vec<u8>, certificate: &[u8]) {
    out.extend_from_slice(b"-----BEGIN CERTIFICATE-----\n");
    let text = base64(certificate);
    for line in text.as_bytes().chunks(64) {
        out.extend_from_slice(line);
        out.push(b'\n');
    }
    out.extend_from_slice(b"-----END CERTIFICATE-----\n");
}

/// Standard base64 with padding.
fn base64(bytes: &[u8]) -> String {
    const ALPHABET: &[u8; 64] = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    let mut out = String::with_capacity(bytes.len().div_ceil(3) * 4);
    for chunk in bytes.chunks(3) {
        let b = [
            chunk[0],
            *chunk.get(1).unwrap_or(&0),
            *chunk.get(2).unwrap_or(&0),
        ];
        let n = (u32::from(b[0]) << 16) | (u32::from(b[1]) << 8) | u32::from(b[2]);
        for i in 0..4 {
            if i <= chunk.len() {
                out.push(ALPHABET[(n >> (18 - 6 * i) & 63) as usize] as char);
            } else {
                out.push('=');
            }
        }
    }
    out
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn base64_pads_every_tail() {
        let cases: [(&[u8], &str); 5] = [
            (b"", ""),
            (b"f", "Zg=="),
            (b"fo", "Zm8="),
            (b"foo", "Zm9v"),
            (b"\xff\xfe\x00\x01", "//4AAQ=="),
        ];
        for (bytes, text) in cases {
            assert_eq!(base64(bytes), text);
        }
    }

    #[test]
    fn pem_blocks_read_back_as_the_same_certificate() {
        let der = (0..=255u8).cycle().take(700).collect::<Vec<u8>>();
        let mut pem = Vec::new();
        append_pem(&mut pem, &der);
        let back: Vec<CertificateDer<'_>> = CertificateDer::pem_slice_iter(&pem)
            .collect::<Result<_, _>>()
            .unwrap();
        assert_eq!(back.len(), 1);
        assert_eq!(back[0].as_ref(), der.as_slice());
    }
}

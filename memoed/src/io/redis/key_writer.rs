//! The readable text of a key, written straight into the key's buffer for
//! the shapes keys usually have: integers, booleans, strings, `()`,
//! options, tuples, sequences, and structs, tuple structs and unit variants
//! with plain names. The text is exactly what the general text serializer
//! writes for them, so a key type one of whose values falls back to it for
//! a shape not written here (a float, a char, a map, an enum with data)
//! still gets one text per value.

use std::fmt;

use serde::ser::{self, Serialize};

/// What the writer does not write; the caller falls back to the general
/// serializer, which writes these shapes or reports the key's own error.
#[derive(Debug)]
pub(crate) struct Unsupported;

impl fmt::Display for Unsupported {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("a key shape left to the general serializer")
    }
}

impl std::error::Error for Unsupported {}

impl ser::Error for Unsupported {
    fn custom<T: fmt::Display>(_: T) -> Self {
        Unsupported
    }
}

/// Appends the text of `key` to `out`, or fails leaving `out` to be cut
/// back by the caller.
pub(crate) fn write_key<K: Serialize + ?Sized>(
    out: &mut String,
    key: &K,
) -> Result<(), Unsupported> {
    key.serialize(Writer { out })
}

struct Writer<'a> {
    out: &'a mut String,
}

impl Writer<'_> {
    fn unsigned(self, value: u64) -> Result<(), Unsupported> {
        // Two digits per division, from a table of the pairs 00 to 99.
        const PAIRS: &[u8; 200] = b"0001020304050607080910111213141516171819\
            2021222324252627282930313233343536373839\
            4041424344454647484950515253545556575859\
            6061626364656667686970717273747576777879\
            8081828384858687888990919293949596979899";
        let mut digits = [0u8; 20];
        let mut at = digits.len();
        let mut rest = value;
        while rest >= 100 {
            let pair = (rest % 100) as usize * 2;
            rest /= 100;
            at -= 2;
            digits[at..at + 2].copy_from_slice(&PAIRS[pair..pair + 2]);
        }
        if rest >= 10 {
            let pair = rest as usize * 2;
            at -= 2;
            digits[at..at + 2].copy_from_slice(&PAIRS[pair..pair + 2]);
        } else {
            at -= 1;
            digits[at] = b'0' + rest as u8;
        }
        // Only ASCII digits were written.
        self.out
            .push_str(std::str::from_utf8(&digits[at..]).unwrap_or_default());
        Ok(())
    }

    fn signed(self, value: i64) -> Result<(), Unsupported> {
        if value < 0 {
            self.out.push('-');
        }
        self.unsigned(value.unsigned_abs())
    }

    /// 128-bit integers are rare in keys: the formatter will do.
    fn wide(self, value: impl fmt::Display) -> Result<(), Unsupported> {
        use fmt::Write;
        write!(self.out, "{value}").map_err(|_| Unsupported)
    }

    /// Checks a struct name, which the text does not hold: any name of
    /// ASCII letters, digits and `_` passes; the general serializer judges
    /// the rest.
    fn unwritten_name(&self, name: &str) -> Result<(), Unsupported> {
        if !name.is_empty() && name.bytes().all(|b| b.is_ascii_alphanumeric() || b == b'_') {
            Ok(())
        } else {
            Err(Unsupported)
        }
    }

    /// A struct, field or variant name as it stands, when it needs neither
    /// the raw prefix nor any check: ASCII letters, digits and `_`, not
    /// starting with a digit, and not a word of the text's own.
    fn plain_name(&mut self, name: &str) -> Result<(), Unsupported> {
        let mut bytes = name.bytes();
        let first_ok = bytes
            .next()
            .is_some_and(|b| b.is_ascii_alphabetic() || b == b'_');
        let rest_ok = bytes.all(|b| b.is_ascii_alphanumeric() || b == b'_');
        let reserved = matches!(
            name,
            "_" | "true"
                | "false"
                | "Some"
                | "None"
                | "inf"
                | "inff32"
                | "inff64"
                | "NaN"
                | "NaNf32"
                | "NaNf64"
        );
        if first_ok && rest_ok && !reserved {
            self.out.push_str(name);
            Ok(())
        } else {
            Err(Unsupported)
        }
    }
}

/// `"text"`, each character escaped as `char::escape_debug` does; text
/// that needs no escape is copied in one go.
fn quoted(out: &mut String, text: &str) {
    out.push('"');
    let plain = text
        .bytes()
        .all(|b| (b' '..=b'~').contains(&b) && !matches!(b, b'"' | b'\'' | b'\\'));
    if plain {
        out.push_str(text);
    } else {
        out.extend(text.chars().flat_map(char::escape_debug));
    }
    out.push('"');
}

impl<'a> ser::Serializer for Writer<'a> {
    type Ok = ();
    type Error = Unsupported;
    type SerializeSeq = List<'a>;
    type SerializeTuple = List<'a>;
    type SerializeTupleStruct = List<'a>;
    type SerializeTupleVariant = ser::Impossible<(), Unsupported>;
    type SerializeMap = ser::Impossible<(), Unsupported>;
    type SerializeStruct = List<'a>;
    type SerializeStructVariant = ser::Impossible<(), Unsupported>;

    fn serialize_bool(self, v: bool) -> Result<(), Unsupported> {
        self.out.push_str(if v { "true" } else { "false" });
        Ok(())
    }

    fn serialize_i8(self, v: i8) -> Result<(), Unsupported> {
        self.signed(v.into())
    }

    fn serialize_i16(self, v: i16) -> Result<(), Unsupported> {
        self.signed(v.into())
    }

    fn serialize_i32(self, v: i32) -> Result<(), Unsupported> {
        self.signed(v.into())
    }

    fn serialize_i64(self, v: i64) -> Result<(), Unsupported> {
        self.signed(v)
    }

    fn serialize_i128(self, v: i128) -> Result<(), Unsupported> {
        self.wide(v)
    }

    fn serialize_u8(self, v: u8) -> Result<(), Unsupported> {
        self.unsigned(v.into())
    }

    fn serialize_u16(self, v: u16) -> Result<(), Unsupported> {
        self.unsigned(v.into())
    }

    fn serialize_u32(self, v: u32) -> Result<(), Unsupported> {
        self.unsigned(v.into())
    }

    fn serialize_u64(self, v: u64) -> Result<(), Unsupported> {
        self.unsigned(v)
    }

    fn serialize_u128(self, v: u128) -> Result<(), Unsupported> {
        self.wide(v)
    }

    fn serialize_f32(self, _: f32) -> Result<(), Unsupported> {
        Err(Unsupported)
    }

    fn serialize_f64(self, _: f64) -> Result<(), Unsupported> {
        Err(Unsupported)
    }

    fn serialize_char(self, _: char) -> Result<(), Unsupported> {
        Err(Unsupported)
    }

    fn serialize_str(self, v: &str) -> Result<(), Unsupported> {
        quoted(self.out, v);
        Ok(())
    }

    fn serialize_bytes(self, _: &[u8]) -> Result<(), Unsupported> {
        Err(Unsupported)
    }

    fn serialize_none(self) -> Result<(), Unsupported> {
        self.out.push_str("None");
        Ok(())
    }

    fn serialize_some<T: Serialize + ?Sized>(self, value: &T) -> Result<(), Unsupported> {
        self.out.push_str("Some(");
        value.serialize(Writer {
            out: &mut *self.out,
        })?;
        self.out.push(')');
        Ok(())
    }

    fn serialize_unit(self) -> Result<(), Unsupported> {
        self.out.push_str("()");
        Ok(())
    }

    fn serialize_unit_struct(self, name: &'static str) -> Result<(), Unsupported> {
        self.unwritten_name(name)?;
        self.serialize_unit()
    }

    fn serialize_unit_variant(
        mut self,
        name: &'static str,
        _: u32,
        variant: &'static str,
    ) -> Result<(), Unsupported> {
        self.unwritten_name(name)?;
        self.plain_name(variant)
    }

    fn serialize_newtype_struct<T: Serialize + ?Sized>(
        self,
        name: &'static str,
        value: &T,
    ) -> Result<(), Unsupported> {
        self.unwritten_name(name)?;
        self.out.push('(');
        value.serialize(Writer {
            out: &mut *self.out,
        })?;
        self.out.push(')');
        Ok(())
    }

    fn serialize_newtype_variant<T: Serialize + ?Sized>(
        self,
        _: &'static str,
        _: u32,
        _: &'static str,
        _: &T,
    ) -> Result<(), Unsupported> {
        Err(Unsupported)
    }

    fn serialize_seq(self, _: Option<usize>) -> Result<List<'a>, Unsupported> {
        self.out.push('[');
        Ok(List::new(self.out, ']'))
    }

    fn serialize_tuple(self, _: usize) -> Result<List<'a>, Unsupported> {
        self.out.push('(');
        Ok(List::new(self.out, ')'))
    }

    fn serialize_tuple_struct(
        self,
        name: &'static str,
        len: usize,
    ) -> Result<List<'a>, Unsupported> {
        self.unwritten_name(name)?;
        self.serialize_tuple(len)
    }

    fn serialize_tuple_variant(
        self,
        _: &'static str,
        _: u32,
        _: &'static str,
        _: usize,
    ) -> Result<Self::SerializeTupleVariant, Unsupported> {
        Err(Unsupported)
    }

    fn serialize_map(self, _: Option<usize>) -> Result<Self::SerializeMap, Unsupported> {
        Err(Unsupported)
    }

    fn serialize_struct(self, name: &'static str, _: usize) -> Result<List<'a>, Unsupported> {
        // Names the general serializer writes another way.
        if matches!(
            name,
            "Range" | "RangeInclusive" | "RangeFrom" | "RangeTo" | "RangeToInclusive"
        ) {
            return Err(Unsupported);
        }
        self.unwritten_name(name)?;
        self.out.push('(');
        Ok(List::new(self.out, ')'))
    }

    fn serialize_struct_variant(
        self,
        _: &'static str,
        _: u32,
        _: &'static str,
        _: usize,
    ) -> Result<Self::SerializeStructVariant, Unsupported> {
        Err(Unsupported)
    }
}

/// The elements of a sequence, tuple or struct, separated by commas.
pub(crate) struct List<'a> {
    out: &'a mut String,
    first: bool,
    close: char,
}

impl<'a> List<'a> {
    fn new(out: &'a mut String, close: char) -> Self {
        List {
            out,
            first: true,
            close,
        }
    }

    fn element<T: Serialize + ?Sized>(&mut self, value: &T) -> Result<(), Unsupported> {
        if !self.first {
            self.out.push(',');
        }
        self.first = false;
        value.serialize(Writer {
            out: &mut *self.out,
        })
    }

    fn close(self) -> Result<(), Unsupported> {
        self.out.push(self.close);
        Ok(())
    }
}

/// The serde traits of lists whose elements come without names: each
/// element is written after a comma, the list closed at the end.
macro_rules! unnamed_elements {
    ($($trait:ident :: $method:ident),*) => {
        $(
            impl ser::$trait for List<'_> {
                type Ok = ();
                type Error = Unsupported;

                fn $method<T: Serialize + ?Sized>(&mut self, value: &T) -> Result<(), Unsupported> {
                    self.element(value)
                }

                fn end(self) -> Result<(), Unsupported> {
                    self.close()
                }
            }
        )*
    };
}

unnamed_elements!(
    SerializeSeq::serialize_element,
    SerializeTuple::serialize_element,
    SerializeTupleStruct::serialize_field
);

impl ser::SerializeStruct for List<'_> {
    type Ok = ();
    type Error = Unsupported;

    fn serialize_field<T: Serialize + ?Sized>(
        &mut self,
        name: &'static str,
        value: &T,
    ) -> Result<(), Unsupported> {
        if !self.first {
            self.out.push(',');
        }
        self.first = false;
        Writer {
            out: &mut *self.out,
        }
        .plain_name(name)?;
        self.out.push(':');
        value.serialize(Writer {
            out: &mut *self.out,
        })
    }

    fn end(self) -> Result<(), Unsupported> {
        self.close()
    }
}

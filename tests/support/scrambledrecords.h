#pragma once
// Known scrambled password records, for the scrambler and the saved-password file.
#include "services/simplecrypt.h"

#include <QString>

namespace testsupport::scrambled {

inline constexpr quint64 kKey = 0x0123456789ABCDEFULL;

// Records below were made outside this code base: a short Python script followed the
// record layout by hand (version 3, flags, then the body random byte + check + data,
// each byte XOR key byte (i mod 8) XOR the previous scrambled byte; check = CRC-16/X-25
// big-endian, verified against its standard value 0x906E for "123456789", or SHA-1;
// compressed data = 4-byte big-endian length + zlib level 9) and printed the Base64.
struct Vector {
    const char *name;
    quint64 key;
    int randomByte;
    int compression;
    int integrity;
    QString text;
    const char *base64;
};
inline const Vector kVectors[] = {
    {"checksum", kKey, 0x5A, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, "secret",
     "AwK1Zt4kJgBRNa4="},
    {"empty", kKey, 0x00, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, "", "AwLvIok="},
    {"unicode", kKey, 0xC3, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum,
     QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac"), "AwIsIbhB5QRUJr6wrVZVMPFyMQ=="},
    {"sha1", kKey, 0x11, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionHash, "secret",
     "AwT+1pTnm31AjHlcuETpBmIs+VLGStnvqctW/iE="},
    {"no check", kKey, 0x22, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionNone, "secret", "AwDNc71XQmI1"},
    {"compressed", kKey, 0x33, SimpleCrypt::CompressionAlways, SimpleCrypt::ProtectionChecksum, "secret",
     "AwPc1h6X8LWQ6dw63xtSXVNTvHkDiGg="},
    {"key zero", 0, 0x5A, SimpleCrypt::CompressionAuto, SimpleCrypt::ProtectionChecksum, "secret",
     "AwJaRFckQSJQNUE="},
};

}  // namespace testsupport::scrambled

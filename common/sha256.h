#pragma once
// SHA-256, incremental, over OpenSSL's libcrypto, which uses the processor's SHA instructions
// where it has them (Qt's own implementation is several times slower, which a 100 MB update
// archive would feel).
#include <QByteArray>

struct evp_md_ctx_st;

namespace kestu {

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(const char *data, qint64 length);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    QByteArray result();  // the 32-byte digest; the object is spent afterwards

private:
    evp_md_ctx_st *ctx;
};

}  // namespace kestu

#include "common/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace kestu {

// libcrypto fails these only when out of memory or handed a broken context: nothing a caller
// could recover from, and a wrong digest must never come back in silence.
static void must(int ok)
{
    if (ok != 1)
        std::abort();
}

Sha256::Sha256() : ctx(EVP_MD_CTX_new())
{
    if (!ctx)
        std::abort();
    must(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx); }

void Sha256::addData(const char *data, qint64 length)
{
    if (length > 0)
        must(EVP_DigestUpdate(ctx, data, size_t(length)));
}

QByteArray Sha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int size = 0;
    must(EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(digest.data()), &size));
    digest.resize(int(size));
    return digest;
}

}  // namespace kestu

#pragma once
// SHA-256, incremental. Uses the processor's SHA instructions where it has them (Qt's own
// implementation is several times slower, which a 100 MB update archive would feel).
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kestu {

class Sha256
{
public:
    Sha256();
    void addData(const char *data, qint64 length);
    void addData(const QByteArray &data) { addData(data.constData(), data.size()); }
    QByteArray result();  // the 32-byte digest; the object is spent afterwards

    // Whether the processor's SHA instructions are used; tests turn them off to check the other path.
    static bool hardwareUsed();
    static void allowHardware(bool allowed);

private:
    void blocks(const unsigned char *data, size_t count);
    uint32_t state[8];
    unsigned char buffer[64];
    size_t buffered = 0;
    quint64 total = 0;
};

}  // namespace kestu

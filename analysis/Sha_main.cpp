#include "analysis/Sha_main.h"

#include <QFile>

namespace {
constexpr qint64 kBlockSize = 16384;
}

ShaContext::ShaContext() : ShaContext(256) {}

ShaContext::ShaContext(int bits)
{
    init(bits);
}

ShaContext::~ShaContext() = default;

QCryptographicHash::Algorithm ShaContext::AlgorithmFor(int bits)
{
    switch (bits) {
    case 384: return QCryptographicHash::Sha384;
    case 512: return QCryptographicHash::Sha512;
    default: return QCryptographicHash::Sha256;
    }
}

void ShaContext::init(int bits)
{
    m_hash = std::make_unique<QCryptographicHash>(AlgorithmFor(bits));
}

void ShaContext::update(const void* data, qint64 length)
{
    if (!data || length <= 0)
        return;
    m_hash->addData(QByteArrayView(static_cast<const char*>(data), length));
}

QByteArray ShaContext::final() const
{
    return m_hash->result();
}

QString ShaContext::finalToHex() const
{
    return QString::fromLatin1(final().toHex());
}

QString HashFileSha(const QString& fileName, int bits)
{
    ShaContext context(bits);
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray block(kBlockSize, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(block.data(), kBlockSize);
            if (got < 1)
                break;
            context.update(block.constData(), got);
        }
        file.close();
    }
    return context.finalToHex();
}

QString HashBufferSha(const void* data, int length, int bits)
{
    ShaContext context(bits);
    if (data && length > 0) {
        const char* bytes = static_cast<const char*>(data);
        qint64 left = length;
        while (left > 0) {
            const qint64 piece = left < kBlockSize ? left : kBlockSize;
            context.update(bytes, piece);
            bytes += piece;
            left -= piece;
        }
    }
    return context.finalToHex();
}

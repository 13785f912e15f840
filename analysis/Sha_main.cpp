#include "analysis/Sha_main.h"

#include <QFile>
#include <new>
#include <openssl/evp.h>
#include <stdexcept>

namespace {

// Large enough that the reads cost little beside the digest, small enough that a large picture
// file is never held whole.
constexpr qint64 kFileBlockSize = qint64(1) << 20;

const EVP_MD* DigestFor(int bits)
{
    switch (bits) {
    case 384: return EVP_sha384();
    case 512: return EVP_sha512();
    default: return EVP_sha256();
    }
}

// libcrypto only fails here when it is out of memory or broken; a wrong digest must never result.
void Check(int ok, const char* what)
{
    if (ok != 1)
        throw std::runtime_error(std::string("SHA digest: ") + what + " failed in libcrypto");
}

}  // namespace

void ShaContext::Free::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

ShaContext::ShaContext() : ShaContext(256) {}

ShaContext::ShaContext(int bits) : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw std::bad_alloc();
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
    Check(EVP_DigestInit_ex(m_context.get(), DigestFor(bits), nullptr), "init");
}

void ShaContext::update(const void* data, qint64 length)
{
    if (!data || length <= 0)
        return;
    Check(EVP_DigestUpdate(m_context.get(), data, static_cast<size_t>(length)), "update");
}

QByteArray ShaContext::final() const
{
    // The digest is taken from a copy, so that this context can go on.
    std::unique_ptr<evp_md_ctx_st, Free> copy(EVP_MD_CTX_new());
    if (!copy)
        throw std::bad_alloc();
    Check(EVP_MD_CTX_copy_ex(copy.get(), m_context.get()), "copy");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    Check(EVP_DigestFinal_ex(copy.get(), digest, &size), "final");
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size));
}

QString ShaContext::finalToHex() const
{
    return QString::fromLatin1(final().toHex());
}

QString HashFileSha(const QString& fileName, int bits)
{
    ShaContext context(bits);
    QFile file(fileName);
    // Unbuffered: the blocks go straight from the file into the digest, with no second copy.
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        QByteArray block(kFileBlockSize, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(block.data(), kFileBlockSize);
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
    if (data && length > 0)
        context.update(data, length);
    return context.finalToHex();
}

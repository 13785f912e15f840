#pragma once
// SHA-2 digests of files and buffers as lowercase hexadecimal text.
// bits selects the algorithm: 384 gives SHA-384, 512 gives SHA-512, every other value SHA-256.
// The compression runs in OpenSSL's libcrypto, which uses the processor's SHA instructions where present.
#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <memory>

struct evp_md_ctx_st;

// One running digest: init, any number of updates, then final.
class ShaContext {
public:
    ShaContext();
    explicit ShaContext(int bits);
    ~ShaContext();

    // Starts a new digest of the algorithm that bits selects.
    void init(int bits);
    // Adds length bytes at data (nothing for length <= 0).
    void update(const void* data, qint64 length);
    // The digest bytes: 32 (SHA-256), 48 (SHA-384) or 64 (SHA-512). The running digest is left as
    // it is, so more updates may follow.
    QByteArray final() const;
    // The digest as lowercase hexadecimal text, two characters per byte.
    QString finalToHex() const;

    // Qt's name for the algorithm that bits selects (for comparing with QCryptographicHash).
    static QCryptographicHash::Algorithm AlgorithmFor(int bits);

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};

// The digest of a file's bytes, read in blocks of 1 MiB. A file that cannot be opened contributes
// no bytes: the result is then the digest of empty input.
QString HashFileSha(const QString& fileName, int bits);

// The digest of length bytes at data; a length of 0 or less (or no data) gives the digest of
// empty input.
QString HashBufferSha(const void* data, int length, int bits);

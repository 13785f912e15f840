// SHA-2 digests of buffers and files.
#include "analysis/Sha_main.h"
#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

const QString kEmpty256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

QByteArray RandomBytes(int size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = static_cast<char>(rng.bounded(256));
    return bytes;
}

}  // namespace

TEST(ShaDigest, KnownVectorsForEachWidth)
{
    const struct {
        const char* text;
        int bits;
        const char* expected;
    } cases[] = {
        {"abc", 16, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc", 256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc", 0, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc", 384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
         "8086072ba1e7cc2358baeca134c825a7"},
        {"abc", 512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        // Two-block message of FIPS 180-2.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 16,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"", 384,
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
         "274edebfe76f65fbd51ad2f14898b95b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.bits));
        EXPECT_EQ(HashBufferSha(c.text, static_cast<int>(qstrlen(c.text)), c.bits), c.expected);
    }
}

TEST(ShaDigest, ContextGivesDigestBytesAndHex)
{
    ShaContext context;
    context.init(512);
    context.update("ab", 2);
    context.update("c", 1);
    EXPECT_EQ(context.final().size(), 64);
    EXPECT_EQ(context.finalToHex(), HashBufferSha("abc", 3, 512));
    context.init(16);
    EXPECT_EQ(context.final().size(), 32);
    EXPECT_EQ(context.finalToHex(), kEmpty256);
}

TEST(ShaDigest, NoBytesGiveTheDigestOfEmptyInput)
{
    const char data[] = "abc";
    EXPECT_EQ(HashBufferSha(data, 0, 16), kEmpty256);
    EXPECT_EQ(HashBufferSha(data, -5, 16), kEmpty256);
    EXPECT_EQ(HashBufferSha(nullptr, 3, 16), kEmpty256);

    TestDir dir;
    EXPECT_EQ(HashFileSha(dir.write("empty.bin", QByteArray()), 16), kEmpty256);
    // A file that cannot be opened contributes no bytes.
    EXPECT_EQ(HashFileSha(dir.file("missing.bin"), 16), kEmpty256);
    EXPECT_EQ(HashFileSha(QString(), 16), kEmpty256);
}

TEST(ShaDigest, PiecesAndFileBlocksGiveTheOnePieceDigest)
{
    TestDir dir;
    // Just over one block, exactly two blocks, and several blocks with a ragged end.
    for (int size : {16385, 32768, 3 * 16384 + 1000}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size, static_cast<quint32>(size));
        for (int bits : {16, 384, 512}) {
            const QString onePiece =
                QString::fromLatin1(QCryptographicHash::hash(bytes, ShaContext::AlgorithmFor(bits)).toHex());
            EXPECT_EQ(HashBufferSha(bytes.constData(), size, bits), onePiece);
            const QString path = dir.write(QString("data%1.bin").arg(size), bytes);
            EXPECT_EQ(HashFileSha(path, bits), onePiece);

            ShaContext context(bits);
            context.update(bytes.constData(), size);
            EXPECT_EQ(context.finalToHex(), onePiece);
        }
    }
}

// SHA-2 digests of buffers and files.
#include "analysis/Sha_main.h"
#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Lowercase hex digest the tests expect for zero bytes of input at width 16; the empty-context,
// empty-buffer and unopenable-file checks all compare against it.
const QString kEmpty256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

QByteArray RandomBytes(int size, quint32 seed)
{
    // A fixed seed makes each size and seed pair give the same bytes on every run, so a failing
    // length can be reproduced.
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Steps four bytes at a time and copies only what is left at the end. For size 16385 the last
    // pass, at i = 16384, copies qMin(4, 1) = 1 byte of the word, so no write goes past size.
    for (int i = 0; i < size; i += 4) {
        const quint32 word = rng.generate();
        std::memcpy(bytes.data() + i, &word, static_cast<size_t>(qMin(4, size - i)));
    }
    return bytes;
}

// Qt's own implementation of the algorithm that bits selects, as the independent reference.
QString QtDigest(const QByteArray& bytes, int bits)
{
    // Going through ShaContext::AlgorithmFor means the reference uses the same width mapping as
    // the code under test, so widths such as 16 are checked against whatever algorithm that
    // mapping picks. toHex gives lowercase hex to compare with.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, ShaContext::AlgorithmFor(bits)).toHex());
}

}  // namespace

TEST(ShaDigest, KnownVectorsForEachWidth)
{
    // Widths 16, 256 and 0 share one expected digest for "abc", so 16 and 0 are expected to select
    // the same algorithm as 256.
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
        // qstrlen stops at the terminator, so "abc" is hashed as 3 bytes and the empty string as
        // 0.
        EXPECT_EQ(HashBufferSha(c.text, static_cast<int>(qstrlen(c.text)), c.bits), c.expected);
    }
}

TEST(ShaDigest, ContextGivesDigestBytesAndHex)
{
    ShaContext context;
    context.init(512);
    // Feeding "ab" and then "c" must match hashing "abc" in one call, and width 512 must give 64
    // digest bytes.
    context.update("ab", 2);
    context.update("c", 1);
    EXPECT_EQ(context.final().size(), 64);
    // final() was already taken above and finalToHex() still gives the full digest, so taking a
    // digest leaves the running state usable.
    EXPECT_EQ(context.finalToHex(), HashBufferSha("abc", 3, 512));
    // Re-initialising discards the three bytes fed at 512. With nothing fed since, width 16 gives
    // 32 bytes and the empty-input digest.
    context.init(16);
    EXPECT_EQ(context.final().size(), 32);
    EXPECT_EQ(context.finalToHex(), kEmpty256);
}

TEST(ShaDigest, NoBytesGiveTheDigestOfEmptyInput)
{
    const char data[] = "abc";
    EXPECT_EQ(HashBufferSha(data, 0, 16), kEmpty256);
    // A negative length, and a null pointer with a positive length, are both hashed as no bytes,
    // like length 0.
    EXPECT_EQ(HashBufferSha(data, -5, 16), kEmpty256);
    EXPECT_EQ(HashBufferSha(nullptr, 3, 16), kEmpty256);

    TestDir dir;
    EXPECT_EQ(HashFileSha(dir.write("empty.bin", QByteArray()), 16), kEmpty256);
    // A file that cannot be opened contributes no bytes.
    EXPECT_EQ(HashFileSha(dir.file("missing.bin"), 16), kEmpty256);
    // An empty path is treated like a file that cannot be opened.
    EXPECT_EQ(HashFileSha(QString(), 16), kEmpty256);
}

TEST(ShaDigest, PiecesAndFileBlocksGiveTheOnePieceDigest)
{
    TestDir dir;
    // Just over one block, exactly two blocks, and several blocks with a ragged end.
    for (int size : {16385, 32768, 3 * 16384 + 1000}) {
        SCOPED_TRACE(size);
        // The size doubles as the seed, so each size has its own bytes.
        const QByteArray bytes = RandomBytes(size, static_cast<quint32>(size));
        for (int bits : {16, 384, 512}) {
            const QString onePiece = QtDigest(bytes, bits);
            EXPECT_EQ(HashBufferSha(bytes.constData(), size, bits), onePiece);
            // The same file name is rewritten for each width. Its content is unchanged, since the
            // bytes depend only on the size.
            const QString path = dir.write(QString("data%1.bin").arg(size), bytes);
            EXPECT_EQ(HashFileSha(path, bits), onePiece);

            // Constructing with a width and then feeding every byte in one update must match the
            // one-call digest.
            ShaContext context(bits);
            context.update(bytes.constData(), size);
            EXPECT_EQ(context.finalToHex(), onePiece);
        }
    }
}

// Lengths around the padding and block edges of SHA-256 (55/56/64) and SHA-384/512 (111/112/128),
// around the file reader's 1 MiB block, and a few megabytes; each input in one piece, streamed in
// ragged chunks and, from 16 KiB on, as a file.
TEST(ShaDigest, AgreesWithQtForEveryLengthWidthAndChunking)
{
    const int mib = 1 << 20;
    const int lengths[] = {0,     1,     3,     55,    56,    57,    63,      64,  65,      111,
                           112,   119,   120,   127,   128,   129,   255,     256, 1000,    16383,
                           16384, 16385, 65537, mib - 1, mib, mib + 1, 3 * mib + 7};
    const int chunks[] = {1, 3, 7, 61, 64, 127, 1000, 4099, 65537};
    TestDir dir;
    for (int length : lengths) {
        // The seed 7919 * length + 1 differs for each length. Length 0 gets seed 1 and an empty
        // buffer.
        const QByteArray bytes = RandomBytes(length, 7919u * static_cast<quint32>(length) + 1u);
        // Only lengths from 16 KiB up are written to disk. Shorter ones get an empty path and skip
        // the file check below.
        const QString path = length >= 16384 ? dir.write(QString("random%1.bin").arg(length), bytes) : QString();
        for (int bits : {256, 384, 512}) {
            SCOPED_TRACE(std::to_string(length) + " bytes / " + std::to_string(bits));
            const QString expected = QtDigest(bytes, bits);
            EXPECT_EQ(HashBufferSha(bytes.constData(), length, bits), expected);
            if (!path.isEmpty()) {
                EXPECT_EQ(HashFileSha(path, bits), expected);
            }

            ShaContext context(bits);
            int done = 0;
            int halfwayBytes = -1;
            QString halfway;
            for (size_t i = 0; done < length; ++i) {
                // Chunk sizes cycle through the table, and the last piece is clipped to what
                // remains. For length 128 the pieces are 1, 3, 7, 61 and then min(64, 56) = 56.
                const int piece = qMin(chunks[i % std::size(chunks)], length - done);
                context.update(bytes.constData() + done, piece);
                done += piece;
                // Taking a digest midway must not disturb the running one.
                if (halfwayBytes < 0 && done >= length / 2) {
                    // The first boundary at or past half the length is kept. For length 128, done
                    // runs 1, 4, 11, 72, 128, so the midway digest covers 72 bytes.
                    halfwayBytes = done;
                    halfway = context.finalToHex();
                }
            }
            EXPECT_EQ(context.finalToHex(), expected);
            // For length 0 the loop never runs and halfwayBytes stays -1, so there is no midway
            // digest to check.
            if (halfwayBytes >= 0) {
                EXPECT_EQ(halfway, QtDigest(bytes.left(halfwayBytes), bits));
            }
        }
    }
}

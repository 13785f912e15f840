// Digest speed: buffers of 1 MiB and 16 MiB, and a 16 MiB file read in blocks.
#include "analysis/Sha_main.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QByteArray RandomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(12345);
    rng.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void BM_HashBufferSha(benchmark::State& state)
{
    const QByteArray bytes = RandomBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(HashBufferSha(bytes.constData(), static_cast<int>(bytes.size()), 16));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashBufferSha)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_HashFileSha(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.bin");
    {
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly)
            || file.write(RandomBytes(state.range(0))) != state.range(0)) {
            state.SkipWithError("cannot write the temporary file");
            return;
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(HashFileSha(path, 16));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashFileSha)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

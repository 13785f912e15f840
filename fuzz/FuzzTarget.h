#pragma once
// One fuzz target. Built with PELVANE_LIBFUZZER it is the entry of its own libFuzzer program; otherwise
// it registers itself by name, and the replay test of the ordinary suite runs every registered target
// over its seed corpus (fuzz/corpus/<name>) and over every input that ever broke it
// (fuzz/regressions/<name>).
// A target checks invariants, not only that nothing crashes: FUZZ_CHECK reports the broken one and
// aborts, which libFuzzer records as a crash and the replay test as a failure.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class DialogService;

using FuzzFunction = int (*)(const uint8_t* data, size_t size);

// Registers a target for the replay test; always true.
bool RegisterFuzzTarget(const char* name, FuzzFunction function);

[[noreturn]] void FuzzFail(const char* file, int line, const char* what, const QString& detail);

#define FUZZ_CHECK(condition) FUZZ_CHECK_SAY(condition, QString())
#define FUZZ_CHECK_SAY(condition, detail)                                                                  \
    do {                                                                                                   \
        if (!(condition))                                                                                  \
            FuzzFail(__FILE__, __LINE__, #condition, (detail));                                            \
    } while (0)

#ifdef PELVANE_LIBFUZZER
#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define FUZZ_TARGET(name)                                                                                  \
    static int FuzzTarget_##name(const uint8_t* data, size_t size);                                      \
    [[maybe_unused]] static const bool kFuzzRegistered_##name = RegisterFuzzTarget(#name, FuzzTarget_##name); \
    static int FuzzTarget_##name(const uint8_t* data, size_t size)
#endif

namespace Fuzz {
// The input as bytes (no copy while data lives).
inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}
// Writes bytes into a file of the process's fuzz folder (made once, in the temporary folder) and
// returns its path; the same name is reused by every input.
QString WriteFile(const QString& name, const QByteArray& bytes);
// The path of a file of that folder (not written).
QString FilePath(const QString& name);
// A dialog service that answers every box without showing it (OK, Ignore, No or Cancel) and cancels
// every other dialog, so that readers that report through message boxes run unattended.
DialogService& QuietService();
// In a libFuzzer program: installs the quiet service (once). In the replay test, which installs it
// itself around each run, nothing.
void QuietDialogs();
}  // namespace Fuzz

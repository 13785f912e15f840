#pragma once
// The main of a benchmark program that paints widgets or pictures: an application on Qt's offscreen
// platform (unless another is set), then the benchmarks. Include it once per program.
// What the program registers in QtBenchCleanups runs after the benchmarks, while the application exists.
#include <QApplication>
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

inline std::vector<std::function<void()>>& QtBenchCleanups()
{
    static std::vector<std::function<void()>> cleanups;
    return cleanups;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& cleanup : QtBenchCleanups())
        cleanup();
    return 0;
}

#pragma once
// A list of kernels: one kernel with its turned and mirrored copies, duplicates removed. Owns its
// kernels.
#include "imaging/Qfilter.h"

#include <memory>
#include <vector>

class TQFilterSet {
public:
    TQFilterSet();   // empty
    TQFilterSet(const TQFilterSet&) = delete;
    TQFilterSet& operator=(const TQFilterSet&) = delete;
    virtual ~TQFilterSet();

    int Count() const { return static_cast<int>(Filters.size()); }
    // Kernel i, still owned by the set; std::out_of_range outside 0 .. Count() - 1.
    TQFilter* Items(int i) const;

    // Appends copies of kernel (which stays the caller's), each with its direction computed right
    // after its transformation: the kernel; mode 1 its half turn, mode 0 its turns by 90, 180 and 270
    // degrees (any other mode nothing more); with mirror, the mirrored kernel and the same turns of
    // it. Then RemoveDuplicates.
    void Build(const TQFilter* kernel, char mode, bool mirror);
    // Of every group of equivalent kernels (equal or negated) only the last in list order stays.
    void RemoveDuplicates();
    // Frees kernel i and removes it.
    void Delete(int i);
    // Frees every kernel.
    void Clear();

private:
    std::vector<std::unique_ptr<TQFilter>> Filters;
};

/*
 * Builds an owning list of kernel copies and prunes it. Build appends the kernel, its turns, and
 * optionally its mirror image with that image's turns, giving each copy a fresh direction.
 * RemoveDuplicates then drops every kernel equivalent to a later one. Items and Delete share one
 * range check, so a bad index raises std::out_of_range before anything changes.
 */
#include "imaging/Qfilterset.h"

#include <stdexcept>
#include <string>

TQFilterSet::TQFilterSet() = default;

TQFilterSet::~TQFilterSet() = default;

TQFilter* TQFilterSet::Items(int i) const
{
    if (i < 0 || i >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
    return Filters[size_t(i)].get();
}

void TQFilterSet::Build(const TQFilter* kernel, char mode, bool mirror)
{
    if (!kernel)
        return;
    // Each turn is copied from from itself, not chained from the previous turn.
    const auto addTurns = [&](const TQFilter& from) {
        auto append = [&](std::unique_ptr<TQFilter> copy) {
            copy->ComputeDirection();
            Filters.push_back(std::move(copy));
        };
        if (mode == 1) {
            auto copy = std::make_unique<TQFilter>(from);
            copy->Rotate180();
            append(std::move(copy));
        } else if (mode == 0) {
            auto turn90 = std::make_unique<TQFilter>(from);
            turn90->Rotate90or270(90);
            append(std::move(turn90));
            auto turn180 = std::make_unique<TQFilter>(from);
            turn180->Rotate180();
            append(std::move(turn180));
            auto turn270 = std::make_unique<TQFilter>(from);
            turn270->Rotate90or270(270);
            append(std::move(turn270));
        }
    };

    auto copy = std::make_unique<TQFilter>(*kernel);
    copy->ComputeDirection();
    Filters.push_back(std::move(copy));
    addTurns(*kernel);
    if (mirror) {
        auto mirrored = std::make_unique<TQFilter>(*kernel);
        mirrored->Mirror();
        mirrored->ComputeDirection();
        // Taken before the move empties mirrored; the kernel lives on the heap, so the pointer
        // stays valid when push_back reallocates the vector.
        const TQFilter* source = mirrored.get();
        Filters.push_back(std::move(mirrored));
        addTurns(*source);
    }
    RemoveDuplicates();
}

void TQFilterSet::RemoveDuplicates()
{
    const int n = Count();
    std::vector<bool> marked(size_t(n), false);
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n && !marked[size_t(i)]; ++j)
            marked[size_t(i)] = Filters[size_t(i)]->Equivalent(Filters[size_t(j)].get());
    // Deleting from the back keeps the lower marked indexes valid. Example: [A, B, -A] marks only
    // A, leaving [B, -A].
    for (int i = n - 1; i >= 0; --i)
        if (marked[size_t(i)])
            Delete(i);
}

void TQFilterSet::Delete(int i)
{
    Items(i);   // range check
    Filters.erase(Filters.begin() + i);
}

void TQFilterSet::Clear()
{
    Filters.clear();
}

#pragma once
// The imaging library's owning list of library objects (points, regions). Adding an item links it to
// the list's surface; clearing or destroying the list frees its items.
//
// Item indexes out of range raise std::out_of_range. Failures inside SetImage and Draw are raised as
// InternalError with the texts "Internal error: TQListTemplate<T>::SetImage(TQImage* value)" and
// "Internal error: TQListTemplate<T>::Draw()".
//
// Point lists (T = TQPoint) can also be copied deeply and handed over to another list (TransferAll,
// DetachAll) and rotated cyclically (Rotate). Delete removes and frees one item.
#include "imaging/Qobject.h"
#include "imaging/Qpoint.h"
#include "platform/Errors.h"

#include <algorithm>
#include <concepts>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

template <class T>
class TQListTemplate : public TQObject {
public:
    TQListTemplate() = default;
    // Points only: surface link and offsets copied, every point copied into a new point and added.
    TQListTemplate(const TQListTemplate& source)
        requires std::same_as<T, TQPoint>
        : TQObject(source)
    {
        List.reserve(source.List.size());
        for (const auto& item : source.List)
            Add(new TQPoint(*item));
    }
    ~TQListTemplate() override { Clear(); }

    int Count() const { return static_cast<int>(List.size()); }
    // Item i, still owned by the list.
    T* Items(int i) const
    {
        if (i < 0 || i >= Count())
            throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
        return List[static_cast<size_t>(i)].get();
    }

    // Appends item, taking ownership, and links it to this list's surface; true (false for null).
    virtual bool Add(T* item)
    {
        if (!item)
            return false;
        std::unique_ptr<T> owned(item);
        List.push_back(std::move(owned));
        item->SetImage(Image);
        return true;
    }
    // Inserts item before index (0 .. Count()), taking ownership, and links it to the surface; true
    // (false for null).
    virtual bool Insert(int index, T* item)
    {
        if (!item)
            return false;
        std::unique_ptr<T> owned(item);
        if (index < 0 || index > Count())
            throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
        List.insert(List.begin() + index, std::move(owned));
        item->SetImage(Image);
        return true;
    }

    // Stores the link and passes it to every item in list order.
    void SetImage(TQImage* value) override
    {
        try {
            TQObject::SetImage(value);
            for (auto& item : List)
                item->SetImage(value);
        } catch (...) {
            throw InternalError(std::string("Internal error: TQListTemplate<T>::SetImage(TQImage* value)"));
        }
    }
    // Draws every item in list order.
    void Draw(QImage* target) override
    {
        try {
            for (auto& item : List)
                item->Draw(target);
        } catch (...) {
            throw InternalError(std::string("Internal error: TQListTemplate<T>::Draw()"));
        }
    }

    // Frees every item in list order and empties the list.
    void Clear() noexcept
    {
        for (auto& item : List)
            item.reset();
        List.clear();
    }

    // Frees item i and removes it from the list.
    void Delete(int i)
    {
        Items(i);   // range check
        List.erase(List.begin() + i);
    }

    // Empties the list without freeing the items (their owner is elsewhere by now).
    void DetachAll() noexcept
    {
        for (auto& item : List)
            (void)item.release();
        List.clear();
    }

    // Appends every item of other in order (linking each to this surface), then detaches them there.
    // Each item changes owner before it is linked: when linking raises, the items moved so far belong
    // to this list, the rest stay with other, and none has two owners.
    void TransferAll(TQListTemplate* other)
    {
        if (!other || other == this)
            return;
        auto& from = other->List;
        List.reserve(List.size() + from.size());
        size_t moved = 0;
        try {
            for (; moved < from.size(); ++moved)
                Add(from[moved].release());
        } catch (...) {
            from.erase(from.begin(), from.begin() + std::ptrdiff_t(std::min(moved + 1, from.size())));
            throw;
        }
        from.clear();
    }

    // Cyclic reordering so that item k (taken modulo Count(), also when negative) comes first; every
    // item is linked to this list's surface again.
    void Rotate(int k)
    {
        const int n = Count();
        if (n == 0)
            return;
        k %= n;
        if (k < 0)
            k += n;
        std::rotate(List.begin(), List.begin() + k, List.end());
        for (auto& item : List)
            item->SetImage(Image);
    }

protected:
    std::vector<std::unique_ptr<T>> List;
};

#pragma once
// A growable array whose element access tests its bound. Growth is amortised (appending never copies
// the whole array); the bound-tested access shows "Internal error: access violation [i:<index>size:<count>"
// in a plain message box and then yields a scratch element (reads give a default value, writes are lost).
#include "platform/Dialogs.h"

#include <QString>
#include <algorithm>
#include <utility>
#include <vector>

template <class T>
class Daten {
public:
    Daten() = default;
    Daten(const Daten& other) = default;
    Daten& operator=(const Daten& other) = default;

    int Count() const { return static_cast<int>(m_items.size()); }

    // Drops the old contents; n elements (none for n <= 0), each = fill.
    void SetSize(int n, const T& fill)
    {
        std::vector<T> fresh;
        if (n > 0)
            fresh.assign(static_cast<size_t>(n), fill);
        m_items.swap(fresh);
    }
    void Assign(const Daten& other) { m_items = other.m_items; }
    void Append(const T& v) { m_items.push_back(v); }
    // v placed at index; an index below 0 or above Count appends.
    void InsertAt(int index, const T& v)
    {
        if (index < 0 || index > Count())
            m_items.push_back(v);
        else
            m_items.insert(m_items.begin() + index, v);
    }
    // Ignored unless 0 <= index < Count; later elements move down.
    void RemoveAt(int index)
    {
        if (index >= 0 && index < Count())
            m_items.erase(m_items.begin() + index);
    }
    // Removes every element equal to v.
    void RemoveValue(const T& v) { m_items.erase(std::remove(m_items.begin(), m_items.end(), v), m_items.end()); }
    void Swap(Daten& other) { m_items.swap(other.m_items); }
    void Clear() { m_items.clear(); }
    void Reserve(int n) { if (n > 0) m_items.reserve(static_cast<size_t>(n)); }

    // Bound-tested element access.
    T& operator[](int index)
    {
        if (index < 0 || index >= Count())
            return outOfBounds(index);
        return m_items[static_cast<size_t>(index)];
    }
    const T& operator[](int index) const
    {
        if (index < 0 || index >= Count())
            return outOfBounds(index);
        return m_items[static_cast<size_t>(index)];
    }

    // Unchecked access for loops that keep to 0 .. Count - 1.
    T* Data() { return m_items.data(); }
    const T* Data() const { return m_items.data(); }
    std::vector<T>& Items() { return m_items; }
    const std::vector<T>& Items() const { return m_items; }

private:
    T& outOfBounds(int index) const
    {
        Dialogs::ShowMessage(QStringLiteral("Internal error: access violation [i:") + QString::number(index)
                             + QStringLiteral("size:") + QString::number(Count()));
        static thread_local T scratch;
        scratch = T();
        return scratch;
    }

    std::vector<T> m_items;
};

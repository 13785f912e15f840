#include "analysis/Watershed.h"

#include "platform/Services.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr double kFar = 1e300;
// Steps of the lost-pixel search between two turns of the message pump.
constexpr std::int64_t kPumpWork = 1 << 16;

// The nine positions the watershed looks at around a pixel, the pixel itself first.
constexpr int kNineX[9] = {0, -1, -1, -1, 0, 1, 1, 1, 0};
constexpr int kNineY[9] = {0, -1, 0, 1, 1, 1, 0, -1, -1};

double Percentile01(double p)
{
    if (std::isnan(p))
        return 1.0;
    return std::clamp(p, 0.0, 1.0);
}

// Sets of the positions 0 .. length - 1 on each of a number of lines, that only grow, with the
// nearest member of a line at or after (at or before) a position found in one step per level: level 0
// holds the members, each higher level marks the non-empty words of the level below. All lines of a
// level lie in one block.
class GrowingBitLines {
public:
    GrowingBitLines(int lines, int length)
    {
        size_t words = size_t(std::max(length, 0));
        do {
            words = (words + 63) / 64;
            stride_.push_back(words);
            levels_.emplace_back(words * size_t(std::max(lines, 0)), 0);
        } while (words > 1);
    }

    void Insert(int line, int i)
    {
        size_t at = size_t(i);
        for (size_t level = 0; level < levels_.size(); ++level) {
            std::uint64_t& word = levels_[level][size_t(line) * stride_[level] + (at >> 6)];
            const bool marked = word != 0;   // then the levels above mark it already
            word |= std::uint64_t(1) << (at & 63);
            if (marked)
                break;
            at >>= 6;
        }
    }

    // The smallest member >= i (i >= 0) of the line, or -1.
    int Next(int line, int i) const { return int(NextAt(size_t(line), 0, std::int64_t(i))); }
    // The largest member <= i of the line, or -1.
    int Prev(int line, int i) const { return i < 0 ? -1 : int(PrevAt(size_t(line), 0, std::int64_t(i))); }

private:
    const std::uint64_t* Words(size_t line, size_t level) const { return levels_[level].data() + line * stride_[level]; }

    std::int64_t NextAt(size_t line, size_t level, std::int64_t i) const
    {
        const std::uint64_t* bits = Words(line, level);
        const size_t word = size_t(i >> 6);
        if (word >= stride_[level])
            return -1;
        const std::uint64_t here = bits[word] & (~std::uint64_t(0) << (i & 63));
        if (here)
            return std::int64_t(word << 6) + std::countr_zero(here);
        if (level + 1 == levels_.size())
            return -1;
        const std::int64_t next = NextAt(line, level + 1, std::int64_t(word) + 1);
        return next < 0 ? -1 : (next << 6) + std::countr_zero(bits[size_t(next)]);
    }

    std::int64_t PrevAt(size_t line, size_t level, std::int64_t i) const
    {
        const std::uint64_t* bits = Words(line, level);
        size_t word = size_t(i >> 6);
        std::uint64_t here = 0;
        if (word >= stride_[level])
            word = stride_[level];   // beyond the end: every word below counts
        else
            here = bits[word] & (~std::uint64_t(0) >> (63 - (i & 63)));
        if (here)
            return std::int64_t(word << 6) + 63 - std::countl_zero(here);
        if (word == 0 || level + 1 == levels_.size())
            return -1;
        const std::int64_t prev = PrevAt(line, level + 1, std::int64_t(word) - 1);
        return prev < 0 ? -1 : (prev << 6) + 63 - std::countl_zero(bits[size_t(prev)]);
    }

    std::vector<size_t> stride_;                     // words per line, by level
    std::vector<std::vector<std::uint64_t>> levels_;
};

// True when, from the position (x, y) at the start of the given cycle of the square walk, no leg of
// this cycle or of any later one can enter the plane (as long as nothing displaces the walk, and
// nothing can once no leg is inside the plane). An odd cycle's vertical leg runs in the walk's
// column and its horizontal leg in the row `cycle` above; an even cycle's in the column and in the
// row `cycle` below. The columns of odd cycles only move left and those of even cycles only right,
// the rows of odd cycles only up and those of even cycles only down: once one odd and one even cycle
// lie wholly beyond those sides, so do all later ones.
bool SpiralHasLeftThePlane(std::int64_t x, std::int64_t y, int cycle, int width, int height)
{
    for (std::int64_t c = cycle; c <= std::int64_t(cycle) + 1; ++c) {
        if (c % 2 != 0) {
            if (x >= 0 || y - c >= 0)
                return false;
            y -= c;
            x += c;
        } else {
            if (x < width || y + c < height)
                return false;
            y += c;
            x -= c;
        }
    }
    return true;
}

}  // namespace

void QueuePush(TQPixelQueue& queue, int value, int x, int y)
{
    queue.Push(TQPixel{value, x, y});
}

TQPixel QueuePop(TQPixelQueue& queue)
{
    return queue.Pop();
}

bool QueueIsEmpty(const TQPixelQueue& queue)
{
    return queue.IsEmpty();
}

bool HasLabelledNeighbour(const TQROII* labels, int x, int y)
{
    if (!labels || !labels->Values)
        return false;
    for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        if (nx < 0 || nx >= labels->Width)
            continue;
        for (int dy = -1; dy <= 1; ++dy) {
            const int ny = y + dy;
            if ((dx == 0 && dy == 0) || ny < 0 || ny >= labels->Height)
                continue;
            if (labels->Values[nx][ny] >= 0)
                return true;
        }
    }
    return false;
}

void QuickSortKeys(double* k, int* index, int lo, int hi)
{
    // The two ranges left after a partition are disjoint, so sorting the smaller one by recursion and
    // the larger one in this loop gives the same order as sorting first the left, then the right.
    while (lo < hi) {
        int i = lo, j = hi;
        const double pivot = k[lo + (hi - lo) / 2];
        do {
            while (k[i] < pivot)
                ++i;
            while (k[j] > pivot)
                --j;
            if (i <= j) {
                std::swap(k[i], k[j]);
                std::swap(index[i], index[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (j - lo < hi - i) {
            if (j > lo)
                QuickSortKeys(k, index, lo, j);
            lo = i;
        } else {
            if (i < hi)
                QuickSortKeys(k, index, i, hi);
            hi = j;
        }
    }
}

void SortPixelList(std::vector<TQPixel>& list)
{
    const int n = static_cast<int>(list.size());
    if (n == 0)
        return;
    std::vector<double> keys(list.size());
    std::vector<int> index(list.size());
    for (int i = 0; i < n; ++i) {
        keys[size_t(i)] = list[size_t(i)].Value;
        index[size_t(i)] = i;
    }
    QuickSortKeys(keys.data(), index.data(), 0, n - 1);
    std::vector<TQPixel> sorted(list.size());
    for (int i = 0; i < n; ++i)
        sorted[size_t(i)] = list[size_t(index[size_t(i)])];
    list.swap(sorted);
}

std::unique_ptr<TQROID> DistanceMap(const TQROIL* region, char kind, int radius)
{
    if (!region)
        return nullptr;
    const int width = region->Width, height = region->Height;
    auto map = std::make_unique<TQROID>(width, height);
    map->OffsetX = region->OffsetX;
    map->OffsetY = region->OffsetY;
    if (!map->Mask || !region->Mask)
        return map;
    map->Mask = region->Mask.Copy();
    TQPlane<double>& d = map->Values;
    const TQPlane<unsigned char>& mask = map->Mask;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            d[x][y] = mask[x][y] ? kFar : 0.0;

    const auto relax = [&](int x, int y, int nx, int ny, double step) {
        double& v = d[x][y];
        const double candidate = (nx >= 0 && nx < width && ny >= 0 && ny < height) ? step + d[nx][ny] : step;
        if (candidate < v)
            v = candidate;
    };

    if (kind == 1 || kind == 2) {
        const auto cost = [kind](int dx, int dy) {
            return kind == 1 ? double(std::abs(dx) + std::abs(dy)) : double(std::max(std::abs(dx), std::abs(dy)));
        };
        static constexpr int fwdX[4] = {0, -1, -1, -1}, fwdY[4] = {-1, -1, 0, 1};
        static constexpr int bwdX[4] = {1, 1, 1, 0}, bwdY[4] = {-1, 0, 1, 1};
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (mask[x][y])
                    for (int k = 0; k < 4; ++k)
                        relax(x, y, x + fwdX[k], y + fwdY[k], cost(fwdX[k], fwdY[k]));
        for (int x = width - 1; x >= 0; --x)
            for (int y = height - 1; y >= 0; --y)
                if (mask[x][y])
                    for (int k = 0; k < 4; ++k)
                        relax(x, y, x + bwdX[k], y + bwdY[k], cost(bwdX[k], bwdY[k]));
    } else if (kind == 0 && radius >= 0) {
        // The step lengths of the window, computed once: sqrt(dx^2 + dy^2).
        const int side = 2 * radius + 1;
        std::vector<double> step(size_t(side) * size_t(side));
        for (int dx = -radius; dx <= radius; ++dx)
            for (int dy = -radius; dy <= radius; ++dy)
                step[size_t(dx + radius) * size_t(side) + size_t(dy + radius)] =
                    std::sqrt(double(dx) * double(dx) + double(dy) * double(dy));
        const auto stepOf = [&](int dx, int dy) {
            return step[size_t(dx + radius) * size_t(side) + size_t(dy + radius)];
        };
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (mask[x][y])
                    for (int nx = x - radius; nx <= x; ++nx)
                        for (int ny = y - radius; ny <= y + radius; ++ny)
                            relax(x, y, nx, ny, stepOf(x - nx, y - ny));
        for (int x = width - 1; x >= 0; --x)
            for (int y = height - 1; y >= 0; --y)
                if (mask[x][y])
                    for (int nx = x + radius; nx >= x; --nx)
                        for (int ny = y + radius; ny >= y - radius; --ny)
                            relax(x, y, nx, ny, stepOf(x - nx, y - ny));
    }
    return map;
}

void CapDistancePercentile(TQROID* map, double percentile)
{
    if (!map || !map->Mask || !map->Values)
        return;
    const double p = Percentile01(percentile);
    std::vector<TQPixel> pixels;
    for (int x = 0; x < map->Width; ++x)
        for (int y = 0; y < map->Height; ++y)
            if (map->Mask[x][y])
                pixels.push_back(TQPixel{TruncToInt(map->Values[x][y]), x, y});
    const int n = static_cast<int>(pixels.size());
    if (n <= 1)
        return;
    SortPixelList(pixels);
    const int k = TruncToInt(n * p);
    if (k < 0 || k >= n)
        return;
    const double q = pixels[size_t(k)].Value;
    for (int i = k; i < n; ++i)
        map->Values[pixels[size_t(i)].X][pixels[size_t(i)].Y] = q;
}

std::unique_ptr<TQROII> WatershedByImmersion(const TQROID* levels)
{
    if (!levels)
        return nullptr;
    using namespace WatershedLabel;
    const int width = levels->Width, height = levels->Height;
    auto result = std::make_unique<TQROII>(width, height);
    result->OffsetX = levels->OffsetX;
    result->OffsetY = levels->OffsetY;
    if (!result->Values || !levels->Mask || !levels->Values)
        return result;
    result->Values.Fill(Init);
    result->Mask.Fill(0);
    int* label = result->Values.Block();
    unsigned char* labelMask = result->Mask.Block();
    std::vector<int> dist(result->Values.Count(), 0);
    const size_t h = size_t(height);
    const auto at = [h](int x, int y) { return size_t(x) * h + size_t(y); };

    // The pixels of the input sorted by level; the pixels of one level form one run of the list, in
    // the order the whole list gives them.
    std::vector<TQPixel> pixels;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (levels->Mask[x][y])
                pixels.push_back(TQPixel{TruncToInt(levels->Values[x][y]), x, y});
    SortPixelList(pixels);

    const auto hasLabelledNeighbour = [&](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            if (nx < 0 || nx >= width)
                continue;
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = y + dy;
                if ((dx == 0 && dy == 0) || ny < 0 || ny >= height)
                    continue;
                if (label[at(nx, ny)] >= 0)
                    return true;
            }
        }
        return false;
    };

    TQPixelQueue queue;
    const TQPixel fictitious{Fictitious, Fictitious, Fictitious};
    int curlab = 0;
    size_t first = 0;
    while (first < pixels.size()) {
        const int level = pixels[first].Value;
        size_t last = first;
        while (last < pixels.size() && pixels[last].Value == level)
            ++last;

        for (size_t i = first; i < last; ++i) {
            const TQPixel& p = pixels[i];
            const size_t pi = at(p.X, p.Y);
            label[pi] = Mask;
            labelMask[pi] = 1;
            if (hasLabelledNeighbour(p.X, p.Y)) {
                dist[pi] = 1;
                queue.Push(p);
            }
        }

        int curdist = 1;
        queue.Push(fictitious);
        for (;;) {
            TQPixel p = queue.Pop();
            if (p.Value == Fictitious && p.X == Fictitious && p.Y == Fictitious) {
                if (queue.IsEmpty())
                    break;
                queue.Push(fictitious);
                ++curdist;
                p = queue.Pop();
            }
            const size_t pi = at(p.X, p.Y);
            for (int k = 0; k < 9; ++k) {
                const int qx = p.X + kNineX[k], qy = p.Y + kNineY[k];
                if (qx < 0 || qx >= width || qy < 0 || qy >= height)
                    continue;
                const size_t qi = at(qx, qy);
                const int lq = label[qi];
                if (dist[qi] < curdist && (lq > 0 || lq == Wshed)) {
                    if (lq > 0) {
                        if (label[pi] == Mask || label[pi] == Wshed) {
                            label[pi] = lq;
                            labelMask[pi] = 1;
                        } else if (label[pi] != lq) {
                            label[pi] = Wshed;
                            labelMask[pi] = 0;
                        }
                    } else if (label[pi] == Mask) {
                        label[pi] = Wshed;
                        labelMask[pi] = 0;
                    }
                } else if (lq == Mask && dist[qi] == 0) {
                    dist[qi] = curdist + 1;
                    queue.Push(TQPixel{level, qx, qy});
                }
            }
        }

        for (size_t i = first; i < last; ++i) {
            const TQPixel& p = pixels[i];
            const size_t pi = at(p.X, p.Y);
            dist[pi] = 0;
            if (label[pi] != Mask)
                continue;
            ++curlab;
            label[pi] = curlab;
            labelMask[pi] = 1;
            queue.Push(p);
            while (!queue.IsEmpty()) {
                const TQPixel q = queue.Pop();
                for (int k = 0; k < 9; ++k) {
                    const int rx = q.X + kNineX[k], ry = q.Y + kNineY[k];
                    if (rx < 0 || rx >= width || ry < 0 || ry >= height)
                        continue;
                    const size_t ri = at(rx, ry);
                    if (label[ri] == Mask) {
                        queue.Push(TQPixel{level, rx, ry});
                        label[ri] = curlab;
                        labelMask[ri] = 1;
                    }
                }
            }
        }
        first = last;
    }
    return result;
}

std::unique_ptr<TQListTemplate<TQROIU>> LabelsToRegions(const TQROII* labels)
{
    auto list = std::make_unique<TQListTemplate<TQROIU>>();
    if (!labels || !labels->Mask || !labels->Values)
        return list;
    struct Box {
        int x0, x1, y0, y1;
        TQROIU* region;
    };
    std::map<int, Box> boxes;
    // Dense labels (the usual case: 1 .. number of basins) are looked up in an array.
    int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
    for (int x = 0; x < labels->Width; ++x)
        for (int y = 0; y < labels->Height; ++y)
            if (labels->Mask[x][y]) {
                lo = std::min(lo, labels->Values[x][y]);
                hi = std::max(hi, labels->Values[x][y]);
            }
    if (lo > hi)
        return list;
    const std::int64_t span = std::int64_t(hi) - lo + 1;
    const bool dense = span <= std::int64_t(labels->Width) * labels->Height + 1;
    std::vector<Box> denseBoxes;
    std::vector<char> used;
    if (dense) {
        denseBoxes.assign(size_t(span), Box{labels->Width, -1, labels->Height, -1, nullptr});
        used.assign(size_t(span), 0);
    }
    const auto boxOf = [&](int v) -> Box& {
        if (dense) {
            used[size_t(std::int64_t(v) - lo)] = 1;
            return denseBoxes[size_t(std::int64_t(v) - lo)];
        }
        return boxes.try_emplace(v, Box{labels->Width, -1, labels->Height, -1, nullptr}).first->second;
    };
    for (int x = 0; x < labels->Width; ++x)
        for (int y = 0; y < labels->Height; ++y)
            if (labels->Mask[x][y]) {
                Box& b = boxOf(labels->Values[x][y]);
                b.x0 = std::min(b.x0, x);
                b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y);
                b.y1 = std::max(b.y1, y);
            }
    const auto make = [&](int v, Box& b) {
        auto* region = new TQROIU(b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
        region->OffsetX = b.x0;
        region->OffsetY = b.y0;
        list->Add(region);
        b.region = region;
        (void)v;
    };
    if (dense) {
        for (size_t i = 0; i < denseBoxes.size(); ++i)
            if (used[i])
                make(int(std::int64_t(i) + lo), denseBoxes[i]);
    } else {
        for (auto& [v, b] : boxes)
            make(v, b);
    }
    for (int x = 0; x < labels->Width; ++x)
        for (int y = 0; y < labels->Height; ++y)
            if (labels->Mask[x][y]) {
                const int v = labels->Values[x][y];
                Box& b = dense ? denseBoxes[size_t(std::int64_t(v) - lo)] : boxes.find(v)->second;
                b.region->Mask[x - b.x0][y - b.y0] = 1;
                b.region->Values[x - b.x0][y - b.y0] = WrapElement<unsigned char>(v);
            }
    return list;
}

namespace {

// Each part as a mask region moved by (dx, dy), appended to result.
void AddParts(TQListTemplate<TQROIL>& result, const TQListTemplate<TQROIU>& parts, int dx, int dy)
{
    for (int i = 0; i < parts.Count(); ++i) {
        auto* part = new TQROIL(*static_cast<const TQROIL*>(parts.Items(i)));
        part->OffsetX += dx;
        part->OffsetY += dy;
        result.Add(part);
    }
}

}  // namespace

std::unique_ptr<TQListTemplate<TQROIL>> SplitObjects(const TQROIL* region, char kind, int radius, double percentile)
{
    auto result = std::make_unique<TQListTemplate<TQROIL>>();
    if (!region)
        return result;
    const double p = Percentile01(percentile);
    auto components = region->SplitComponents(1);
    for (int c = 0; c < components->Count(); ++c) {
        auto map = DistanceMap(components->Items(c), kind, radius);
        if (p != 1.0)
            CapDistancePercentile(map.get(), p);
        map->Negate();
        auto labels = WatershedByImmersion(map.get());
        // Grouped by the basins' own labels: stretching them onto 0 .. 255 first would merge distant
        // basins of a component with more than 256 of them (up to 256 the parts are the same).
        auto parts = LabelsToRegions(labels.get());
        labels.reset();
        AddParts(*result, *parts, map->OffsetX, map->OffsetY);
    }
    return result;
}

namespace WatershedDetail {

double ScaleFactor(int width, int height, int maxSize)
{
    if (width > maxSize)
        return double(maxSize) / width;
    if (height > maxSize)
        return double(maxSize) / height;
    return 1.0;
}

void SpiralRing(int k, std::vector<int>& dx, std::vector<int>& dy)
{
    dx.clear();
    dy.clear();
    if (k < 1)
        return;
    const auto add = [&](int x, int y) {
        dx.push_back(x);
        dy.push_back(y);
    };
    // The ring is entered by the last step of an upward leg, at (-(k - 1), -k); then it is walked
    // right along its top, down its right side, left along its bottom and up its left side.
    add(-(k - 1), -k);
    for (int x = -k + 2; x <= k; ++x)
        add(x, -k);
    for (int y = -k + 1; y <= k; ++y)
        add(k, y);
    for (int x = k - 1; x >= -k; --x)
        add(x, k);
    for (int y = k - 1; y >= -k; --y)
        add(-k, y);
}

void FillDividingLines(TQROII* target, const TQROII* source)
{
    if (!target || !source || !target->Mask || !source->Mask)
        return;
    const int width = source->Width, height = source->Height;
    // The chessboard distance of every position to the nearest mask pixel of source (two chamfer
    // passes, exact for unit steps). The spiral completes each ring before it enters the next, so its
    // first hit lies on the ring of that distance, and only that ring needs to be walked.
    constexpr int kNone = std::numeric_limits<int>::max() / 2;
    TQPlane<int> distance(width, height);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            distance[x][y] = source->Mask[x][y] ? 0 : kNone;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            int v = distance[x][y];
            if (y > 0)
                v = std::min(v, distance[x][y - 1] + 1);
            if (x > 0) {
                v = std::min(v, distance[x - 1][y] + 1);
                if (y > 0)
                    v = std::min(v, distance[x - 1][y - 1] + 1);
                if (y + 1 < height)
                    v = std::min(v, distance[x - 1][y + 1] + 1);
            }
            distance[x][y] = v;
        }
    for (int x = width - 1; x >= 0; --x)
        for (int y = height - 1; y >= 0; --y) {
            int v = distance[x][y];
            if (y + 1 < height)
                v = std::min(v, distance[x][y + 1] + 1);
            if (x + 1 < width) {
                v = std::min(v, distance[x + 1][y] + 1);
                if (y > 0)
                    v = std::min(v, distance[x + 1][y - 1] + 1);
                if (y + 1 < height)
                    v = std::min(v, distance[x + 1][y + 1] + 1);
            }
            distance[x][y] = v;
        }

    std::vector<std::vector<int>> ringX, ringY;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            if (target->Mask[x][y] != 0 || target->Values[x][y] != 0)
                continue;
            const int k = distance[x][y];
            if (k >= kNone)
                continue;   // no mask pixel anywhere in the plane
            if (k == 0) {
                target->Values[x][y] = source->Values[x][y];
                target->Mask[x][y] = 1;
                continue;
            }
            if (size_t(k) >= ringX.size()) {
                ringX.resize(size_t(k) + 1);
                ringY.resize(size_t(k) + 1);
            }
            if (ringX[size_t(k)].empty())
                SpiralRing(k, ringX[size_t(k)], ringY[size_t(k)]);
            const std::vector<int>& rx = ringX[size_t(k)];
            const std::vector<int>& ry = ringY[size_t(k)];
            for (size_t i = 0; i < rx.size(); ++i) {
                const int nx = x + rx[i], ny = y + ry[i];
                if (nx < 0 || nx >= width || ny < 0 || ny >= height || !source->Mask[nx][ny])
                    continue;
                target->Values[x][y] = source->Values[nx][ny];
                target->Mask[x][y] = 1;
                break;
            }
        }
}

void RestoreLostPixels(TQROII* v, const TQROII* outline)
{
    if (!v || !outline || !v->Mask || !outline->Mask)
        return;
    const int width = v->Width, height = v->Height;
    // The positions where a leg can stop: a label >= 0 inside the outline. The set only grows: a pixel
    // outside the outline may lose its label, but it never was such a position.
    const auto isStop = [&](int x, int y) { return v->Values[x][y] >= 0 && outline->Mask[x][y] != 0; };
    std::int64_t stops = 0;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            stops += isStop(x, y);
    // Short legs are stepped through; a long leg looks its first stop up in the stops by column and
    // by row, made when the first long leg comes and kept up to date from then on.
    constexpr std::int64_t kSteppedLeg = 24;
    std::optional<GrowingBitLines> columns, rows;
    const auto index = [&] {
        columns.emplace(width, height);
        rows.emplace(height, width);
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y)
                if (isStop(x, y)) {
                    columns->Insert(x, y);
                    rows->Insert(y, x);
                }
    };
    const auto addStop = [&](int x, int y) {
        if (columns) {
            columns->Insert(x, y);
            rows->Insert(y, x);
        }
        ++stops;
    };
    // Beyond this many cycles every leg lies outside the plane.
    const int maxCycles = 2 * std::max(width, height) + 4;
    std::int64_t work = 0;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            if (outline->Mask[x][y] && !v->Mask[x][y]) {
                // Without a position to stop at, a search changes nothing.
                if (stops == 0)
                    continue;
                std::int64_t cx = x, cy = y;
                bool lastNegative = true;
                for (int cycle = 1; cycle <= maxCycles; ++cycle) {
                    ++work;
                    if (SpiralHasLeftThePlane(cx, cy, cycle, width, height))
                        break;   // nothing more can be visited: the search ends as it stands
                    // One vertical leg (up on odd cycles, down on even ones), then one horizontal leg
                    // (right, left); each ends at its first usable position, where the walk goes on.
                    // The first usable position of a leg is looked up in the sets; when there is none,
                    // only the last position of the leg inside the plane matters.
                    for (int leg = 0; leg < 2; ++leg) {
                        const int dir = cycle % 2 != 0 ? (leg == 0 ? -1 : 1) : (leg == 0 ? 1 : -1);
                        std::int64_t& along = leg == 0 ? cy : cx;   // the coordinate the leg moves
                        const std::int64_t across = leg == 0 ? cx : cy;
                        const int size = leg == 0 ? height : width;
                        const int other = leg == 0 ? width : height;
                        const std::int64_t start = along;
                        along = start + std::int64_t(dir) * cycle;   // where the leg ends when nothing stops it
                        if (across < 0 || across >= other)
                            continue;
                        // the positions of the leg inside the plane, from near to far: start + dir * s
                        // for s in first .. last
                        const std::int64_t first = std::max<std::int64_t>(1, dir > 0 ? -start : start - size + 1);
                        const std::int64_t last = std::min<std::int64_t>(cycle, dir > 0 ? size - 1 - start : start);
                        if (first > last)
                            continue;
                        const int nearPos = int(start + dir * first), farPos = int(start + dir * last);
                        int stop = -1;
                        if (last - first < kSteppedLeg) {
                            for (int p = nearPos;; p += dir) {
                                if (leg == 0 ? isStop(int(across), p) : isStop(p, int(across))) {
                                    stop = p;
                                    break;
                                }
                                if (p == farPos)
                                    break;
                            }
                        } else {
                            if (!columns)
                                index();
                            const GrowingBitLines& lines = leg == 0 ? *columns : *rows;
                            stop = dir > 0 ? lines.Next(int(across), nearPos) : lines.Prev(int(across), nearPos);
                        }
                        const bool found = stop >= 0 && (dir > 0 ? stop <= farPos : stop >= farPos);
                        const int at = found ? stop : farPos;
                        const int px = leg == 0 ? int(across) : at, py = leg == 0 ? at : int(across);
                        const int label = v->Values[px][py];
                        lastNegative = label < 0;
                        if (found) {
                            if (v->Values[x][y] < 0)
                                addStop(x, y);
                            v->Values[x][y] = label;
                            v->Mask[x][y] = 1;
                            along = stop;
                        }
                    }
                    if (!lastNegative)
                        break;
                }
            } else if (!outline->Mask[x][y] && v->Mask[x][y]) {
                v->Mask[x][y] = 0;
                v->Values[x][y] = WatershedOutside;
            }
            if (++work >= kPumpWork) {
                work = 0;
                Services::Pump();
            }
        }
}

}  // namespace WatershedDetail

std::unique_ptr<TQListTemplate<TQROIL>> SplitObjectsScaled(const TQROIL* region, int maxSize, char kind, int radius,
                                                           double percentile)
{
    auto result = std::make_unique<TQListTemplate<TQROIL>>();
    if (!region)
        return result;
    const double p = Percentile01(percentile);
    auto components = region->SplitComponents(1);
    for (int ci = 0; ci < components->Count(); ++ci) {
        const TQROIL* component = components->Items(ci);
        TQROIL c(*component);
        const int width = c.Width, height = c.Height;

        // The outline at full size: 0 at the component's pixels, -9999 elsewhere.
        TQROII outline(width, height);
        outline.OffsetX = c.OffsetX;
        outline.OffsetY = c.OffsetY;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) {
                outline.Mask[x][y] = c.Mask[x][y];
                outline.Values[x][y] = c.Mask[x][y] ? 0 : WatershedOutside;
            }

        const double f = WatershedDetail::ScaleFactor(width, height, maxSize);
        if (f < 1.0) {
            // A component that would become less than 2 pixels wide or high has no distance peaks to
            // separate: it stays one part.
            if (TruncToInt(width * f) < 2 || TruncToInt(height * f) < 2) {
                result->Add(new TQROIL(*component));
                continue;
            }
            c.Scale(f, 0);
        }

        auto map = DistanceMap(&c, kind, radius);
        if (p != 1.0)
            CapDistancePercentile(map.get(), p);
        map->Negate();
        auto labels = WatershedByImmersion(map.get());
        // A thin component that the scaling misses altogether, or that gives no basin, stays one part.
        bool basin = false;
        for (int x = 0; x < labels->Width && !basin; ++x)
            for (int y = 0; y < labels->Height && !basin; ++y)
                basin = labels->Mask[x][y] && labels->Values[x][y] > 0;
        if (!basin) {
            result->Add(new TQROIL(*component));
            continue;
        }

        // Dividing lines: a basin pixel next to another basin or to a watershed pixel joins the line.
        {
            const TQROII copy(*labels);
            const int lw = copy.Width, lh = copy.Height;
            for (int x = 0; x < lw; ++x)
                for (int y = 0; y < lh; ++y) {
                    if (!copy.Mask[x][y])
                        continue;
                    const int own = copy.Values[x][y];
                    bool line = false;
                    for (int nx = std::max(0, x - 1); nx <= std::min(lw - 1, x + 1) && !line; ++nx)
                        for (int ny = std::max(0, y - 1); ny <= std::min(lh - 1, y + 1); ++ny) {
                            if (copy.Mask[nx][ny] ? copy.Values[nx][ny] != own : copy.Values[nx][ny] == 0) {
                                line = true;
                                break;
                            }
                        }
                    if (line) {
                        labels->Values[x][y] = 0;
                        labels->Mask[x][y] = 0;
                    }
                }
        }

        std::unique_ptr<TQROII> v;
        if (f < 1.0) {
            auto u = std::make_unique<TQROII>(width, height);
            u->OffsetX = outline.OffsetX;
            u->OffsetY = outline.OffsetY;
            for (int x = 0; x < width; ++x) {
                const int lx = TruncToInt(x * f);
                for (int y = 0; y < height; ++y) {
                    const int ly = TruncToInt(y * f);
                    if (lx >= 0 && lx < labels->Width && ly >= 0 && ly < labels->Height) {
                        u->Values[x][y] = labels->Values[lx][ly];
                        u->Mask[x][y] = labels->Mask[lx][ly];
                    } else {
                        u->Values[x][y] = WatershedOutside;
                        u->Mask[x][y] = 0;
                    }
                }
            }
            v = std::make_unique<TQROII>(*u);
            WatershedDetail::FillDividingLines(v.get(), u.get());
            WatershedDetail::RestoreLostPixels(v.get(), &outline);
        } else {
            v = std::make_unique<TQROII>(*labels);
        }
        auto parts = LabelsToRegions(v.get());
        AddParts(*result, *parts, outline.OffsetX, outline.OffsetY);
    }
    return result;
}

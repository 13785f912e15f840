#include "analysis/Pvimagedata.h"

#include "analysis/Analysisdata.h"
#include "analysis/Picturememory.h"
#include "platform/Numbers.h"
#include "platform/Services.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

using u8 = std::uint8_t;


u8 ClampByte(int v)
{
    return static_cast<u8>(std::clamp(v, 0, 255));
}

int SizeToInt(size_t n)
{
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

// Appends the points of a list shifted by (dx, dy).
void AppendShifted(TPVImagePoints& to, const TPVImagePoints& from, int dx, int dy)
{
    const int n = from.Held();
    to.X.Reserve(to.X.Count() + n);
    to.Y.Reserve(to.Y.Count() + n);
    const int* fx = from.X.Data();
    const int* fy = from.Y.Data();
    for (int i = 0; i < n; ++i)
        to.Add(fx[i] + dx, fy[i] + dy);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Large blocks

namespace {

constexpr size_t kHuge = size_t(1) << 21;

// Zeroed blocks of kHuge bytes and more come straight from the system as fresh mappings, which are
// zero until written: such a block costs nothing until it is used, its unused pages never, and a freed
// block goes back to the system at once (blocks that are written whole come from the heap, which
// reuses freed memory). The mappings and their sizes are kept here.
#if defined(__linux__)
constexpr bool kMapLarge = true;
#else
constexpr bool kMapLarge = false;
#endif

std::mutex& MappedLock()
{
    static std::mutex lock;
    return lock;
}
std::unordered_map<void*, size_t>& Mapped()
{
    static auto* mapped = new std::unordered_map<void*, size_t>();
    return *mapped;
}

void* MapLarge(size_t rounded)
{
    // One huge page more than needed, so that the block can start on a huge-page boundary.
    void* raw = mmap(nullptr, rounded + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHuge - 1) & ~(std::uintptr_t(kHuge) - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + rounded + kHuge, blockEnd = aligned + rounded;
    if (end > blockEnd)
        munmap(reinterpret_cast<void*>(blockEnd), end - blockEnd);
    void* p = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    try {
        std::lock_guard<std::mutex> guard(MappedLock());
        Mapped().emplace(p, rounded);
    } catch (...) {
        munmap(p, rounded);
        return nullptr;
    }
    return p;
}

}  // namespace

void TLargeFree::operator()(void* p) const noexcept
{
    if (!p)
        return;
    if (kMapLarge) {
        size_t size = 0;
        {
            std::lock_guard<std::mutex> guard(MappedLock());
            const auto it = Mapped().find(p);
            if (it != Mapped().end()) {
                size = it->second;
                Mapped().erase(it);
            }
        }
        if (size) {
            munmap(p, size);
            return;
        }
    }
    std::free(p);
}

void AdviseHugePages(void* p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (start + kHuge - 1) & ~(std::uintptr_t(kHuge) - 1);
    const std::uintptr_t end = (start + bytes) & ~(std::uintptr_t(kHuge) - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
    // The pages are all written next: the system maps them in one call instead of one fault each (much
    // the dearer part of new memory on a virtual machine). Where it cannot (an older system, memory
    // short), the writes fault them in as before.
    const std::uintptr_t page = 4096;
    const std::uintptr_t first = (start + page - 1) & ~(page - 1), last = (start + bytes) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
#else
    (void)p;
    (void)bytes;
#endif
}

void* AllocateLarge(size_t bytes, bool zero)
{
    PictureMemory::Require(true);   // where a test makes memory run out
    void* p = nullptr;
    if (bytes >= kHuge) {
        const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
        if (kMapLarge && zero) {
            p = MapLarge(rounded);
            if (!p)
                throw std::bad_alloc();
            return p;   // zero already
        }
        p = std::aligned_alloc(kHuge, rounded);
        if (p)
            AdviseHugePages(p, rounded);
    } else {
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p)
        throw std::bad_alloc();
    if (zero && bytes)
        std::memset(p, 0, bytes);
    return p;
}

// ---------------------------------------------------------------------------------------------------
// TBytePlane

TBytePlane::TBytePlane(int width, int height) : TBytePlane(width, height, true) {}

TBytePlane::TBytePlane(int width, int height, bool zero)
    : m_width(std::max(0, width)), m_height(std::max(0, height))
{
    m_size = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    m_block = MakeLargeArray<u8>(m_size, zero);
    m_columns = std::make_unique<u8*[]>(static_cast<size_t>(m_width));
    for (int x = 0; x < m_width; ++x)
        m_columns[static_cast<size_t>(x)] = m_block.get() + static_cast<size_t>(x) * static_cast<size_t>(m_height);
}

// Every byte is copied, so the block need not be zeroed first.
TBytePlane::TBytePlane(const TBytePlane& other) : TBytePlane(other.m_width, other.m_height, false)
{
    if (m_size)
        std::memcpy(m_block.get(), other.m_block.get(), m_size);
}

void TBytePlane::Fill(u8 value)
{
    if (m_size)
        std::memset(m_block.get(), value, m_size);
}

void TBytePlane::Swap(TBytePlane& other) noexcept
{
    std::swap(m_block, other.m_block);
    std::swap(m_columns, other.m_columns);
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_size, other.m_size);
}

// ---------------------------------------------------------------------------------------------------
// Construction

TPVImageData::TPVImageData(int width, int height)
    : Grey(width, height), Mask(width, height), Width(std::max(0, width)), Height(std::max(0, height))
{
    Boundary.Reset(0, 0);
    Skeleton.Reset(0, 0);
}

TPVImageData::TPVImageData(const TPVImageData& other)
    : MeanGrey(other.MeanGrey), Grey(other.Grey), Mask(other.Mask), Width(other.Width), Height(other.Height),
      OffsetX(other.OffsetX), OffsetY(other.OffsetY), Boundary(other.Boundary), Skeleton(other.Skeleton)
{
}

TPVImageData::~TPVImageData() = default;

// ---------------------------------------------------------------------------------------------------
// Simple operations

void TPVImageData::Clear()
{
    Grey.Fill(0);
    Mask.Fill(0);
}

bool TPVImageData::Swap(TPVImageData* other)
{
    if (!other || other->Width != Width || other->Height != Height)
        return false;
    if (other == this)
        return true;
    Grey.Swap(other->Grey);
    Mask.Swap(other->Mask);
    Boundary.Swap(other->Boundary);
    Skeleton.Swap(other->Skeleton);
    std::swap(MeanGrey, other->MeanGrey);
    return true;
}

bool TPVImageData::Assign(const TPVImageData* other)
{
    if (!other || other->Width < Width || other->Height < Height)
        return false;
    if (other == this)
        return true;
    for (int x = 0; x < Width && Height > 0; ++x) {
        std::memcpy(Grey[x], other->Grey[x], static_cast<size_t>(Height));
        std::memcpy(Mask[x], other->Mask[x], static_cast<size_t>(Height));
    }
    Boundary.Assign(other->Boundary);
    Skeleton.Assign(other->Skeleton);
    MeanGrey = other->MeanGrey;
    return true;
}

void TPVImageData::PasteObject(const TPVImageData* src)
{
    if (!src || src == this)
        return;
    // The part of src that lands inside this region.
    const long long dx = src->OffsetX, dy = src->OffsetY;
    const int x0 = static_cast<int>(std::max<long long>(0, -dx));
    const int x1 = static_cast<int>(std::min<long long>(src->Width, Width - dx));
    const int y0 = static_cast<int>(std::max<long long>(0, -dy));
    const int y1 = static_cast<int>(std::min<long long>(src->Height, Height - dy));
    for (int x = x0; x < x1; ++x) {
        const u8* sm = src->Mask[x];
        const u8* sg = src->Grey[x];
        u8* tm = Mask[static_cast<int>(x + dx)];
        u8* tg = Grey[static_cast<int>(x + dx)];
        for (int y = y0; y < y1; ++y) {
            if (sm[y]) {
                tm[y + dy] = sm[y];
                tg[y + dy] = sg[y];
            }
        }
    }
    AppendShifted(Boundary, src->Boundary, src->OffsetX, src->OffsetY);
    AppendShifted(Skeleton, src->Skeleton, src->OffsetX, src->OffsetY);
}

void TPVImageData::ComputeFarthestPair()
{
    Boundary.MaxDistancePair(&FarX1, &FarY1, &FarX2, &FarY2);
}

bool TPVImageData::ComputeMeanGrey(double* out)
{
    long long sum = 0;
    size_t n = 0;
    const u8* g = Grey.Data();
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i) {
        if (m[i]) {
            sum += g[i];
            ++n;
        }
    }
    MeanGrey = n ? static_cast<double>(sum) / static_cast<double>(n) : -1.0;
    if (out)
        *out = MeanGrey;
    return MeanGrey >= 0.0;
}

bool TPVImageData::GreyDeviation(double* out)
{
    double result = -1.0;
    if (MeanGrey >= 0.0) {
        double sum = 0.0;
        size_t n = 0;
        const u8* g = Grey.Data();
        const u8* m = Mask.Data();
        const size_t total = PixelCount();
        for (size_t i = 0; i < total; ++i) {
            if (m[i] == 1) {
                const double d = g[i] - MeanGrey;
                sum += d * d;
                ++n;
            }
        }
        if (n >= 2)
            result = std::sqrt(sum / (static_cast<double>(n) - 1.0));
    }
    if (out)
        *out = result;
    return result >= 0.0;
}

bool TPVImageData::DifferenceImage(const TPVImageData* other)
{
    if (!other || other->Width != Width || other->Height != Height)
        return false;
    u8* g = Grey.Data();
    u8* m = Mask.Data();
    const u8* og = other->Grey.Data();
    const u8* om = other->Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i) {
        if (m[i] && om[i])
            g[i] = static_cast<u8>((og[i] - g[i]) / 2 + 128);
        else
            m[i] = 0;
    }
    return true;
}

bool TPVImageData::ProductImage(const TPVImageData* other)
{
    if (!other || other->Width != Width || other->Height != Height)
        return false;
    const int lo = MinGrey() * other->MinGrey();
    const int hi = MaxGrey() * other->MaxGrey();
    if (lo == hi)
        return false;
    u8* g = Grey.Data();
    u8* m = Mask.Data();
    const u8* og = other->Grey.Data();
    const u8* om = other->Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i) {
        if (m[i] && om[i])   // clamped: pixels of mask 2 may lie outside the 1-pixels' range
            g[i] = ClampByte(TruncToInt((g[i] * og[i] - lo) * 255.0 / (hi - lo)));
        else
            m[i] = 0;
    }
    return true;
}

bool TPVImageData::HasNeighbour4(int x, int y) const
{
    static const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& s : d) {
        const int nx = x + s[0], ny = y + s[1];
        if (IsInside(nx, ny) && Mask[nx][ny] != 0)
            return true;
    }
    return false;
}

u8 TPVImageData::MinGrey() const
{
    int best = 256;
    const u8* g = Grey.Data();
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i)
        if (m[i] == 1 && g[i] < best)
            best = g[i];
    return best == 256 ? 0 : static_cast<u8>(best);
}

u8 TPVImageData::MaxGrey() const
{
    int best = -1;
    const u8* g = Grey.Data();
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i)
        if (m[i] == 1 && g[i] > best)
            best = g[i];
    return best < 0 ? 255 : static_cast<u8>(best);
}

void TPVImageData::StretchGrey()
{
    const int lo = MinGrey();
    const int hi = MaxGrey();
    if (lo >= hi)
        return;
    u8* g = Grey.Data();
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i)
        if (m[i] == 1)
            g[i] = ClampByte(TruncToInt((g[i] - lo) * 255.0 / (hi - lo)));
}

bool TPVImageData::ThinOutBoundary(int k)
{
    if (k < 1)
        return false;
    // Removing every point i with i mod k != 0, from the last down to the first, keeps the points
    // 0, k, 2k, ... below Count in order; elements past Count (never removed) follow them.
    const int count = Boundary.Count;
    auto thin = [count, k](Daten<int>& a) {
        std::vector<int>& v = a.Items();
        size_t w = 0;
        for (size_t i = 0; i < v.size(); ++i)
            if (static_cast<long long>(i) >= count || i % static_cast<size_t>(k) == 0)
                v[w++] = v[i];
        v.resize(w);
    };
    const int kept = count > 0 ? (count - 1) / k + 1 : 0;
    thin(Boundary.X);
    thin(Boundary.Y);
    Boundary.Count = kept;
    return true;
}

int TPVImageData::Area() const
{
    size_t n = 0;
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i)
        n += (m[i] == 1);
    return SizeToInt(n);
}

bool TPVImageData::Centroid(float* cx, float* cy) const
{
    float sx = 0.0f, sy = 0.0f;
    int n = 0;
    for (int x = 0; x < Width; ++x) {
        const u8* m = Mask[x];
        for (int y = 0; y < Height; ++y) {
            if (m[y] == 1) {
                sx += static_cast<float>(x);
                sy += static_cast<float>(y);
                ++n;
            }
        }
    }
    if (n == 0)
        return false;
    if (cx)
        *cx = sx / static_cast<float>(n);
    if (cy)
        *cy = sy / static_cast<float>(n);
    return true;
}

bool TPVImageData::MaskFromPointList(const TPVImagePoints* points)
{
    if (!points)
        return false;
    bool allInside = true;
    const int n = points->Held();
    for (int i = 0; i < n; ++i) {
        const int x = points->X.Data()[i], y = points->Y.Data()[i];
        if (IsInside(x, y))
            Mask[x][y] = 1;
        else
            allInside = false;
    }
    return allInside;
}

void TPVImageData::SetGreyWhereMask(u8 value, u8 maskValue)
{
    u8* g = Grey.Data();
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i)
        if (m[i] == maskValue)
            g[i] = value;
}

void TPVImageData::CopyGreyWhereMask(const TPVImageData* src, u8 maskValue)
{
    if (!src)
        return;
    const long long dx = static_cast<long long>(OffsetX) - src->OffsetX;
    const long long dy = static_cast<long long>(OffsetY) - src->OffsetY;
    for (int x = 0; x < Width; ++x) {
        const long long sx = x + dx;
        if (sx < 0 || sx >= src->Width)
            continue;
        const u8* m = Mask[x];
        u8* g = Grey[x];
        const u8* sg = src->Grey[static_cast<int>(sx)];
        for (int y = 0; y < Height; ++y) {
            const long long sy = y + dy;
            if (m[y] == maskValue && sy >= 0 && sy < src->Height)
                g[y] = sg[sy];
        }
    }
}

std::unique_ptr<TPVImageData> TPVImageData::Downscale(int factor) const
{
    if (factor < 1)
        return nullptr;
    auto out = std::make_unique<TPVImageData>(Width / factor + 1, Height / factor + 1);
    for (int x = 0; x < Width; x += factor)
        for (int y = 0; y < Height; y += factor) {
            out->Grey[x / factor][y / factor] = Grey[x][y];
            out->Mask[x / factor][y / factor] = Mask[x][y];
        }
    return out;
}

u8 TPVImageData::MedianGrey(bool maskOnly) const
{
    return GreyQuantile(0.5f, maskOnly);
}

u8 TPVImageData::GreyQuantile(float q, bool maskOnly) const
{
    std::array<size_t, 256> hist{};
    const u8* g = Grey.Data();
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i)
        if (!maskOnly || m[i])
            ++hist[g[i]];
    size_t n = 0;
    for (size_t c : hist)
        n += c;
    if (n == 0)
        return 0;
    size_t below = 0;   // values below v
    for (int v = 0; v < 256; ++v) {
        if (static_cast<double>(below) / static_cast<double>(n) >= q)
            return static_cast<u8>(v);
        below += hist[static_cast<size_t>(v)];
    }
    return 255;   // more than the quantile's share of the values are 255
}

bool TPVImageData::IsInside(int x, int y) const
{
    return x >= 0 && x < Width && y >= 0 && y < Height;
}

void TPVImageData::ComputeBoundary()
{
    // The points are collected directly, in column order (the same list as filling Width * Height
    // places with -1, writing the points into the first ones and removing the -1 places).
    Boundary.Reset(0, 0);
    std::vector<int>& bx = Boundary.X.Items();
    std::vector<int>& by = Boundary.Y.Items();
    for (int x = 0; x < Width; ++x) {
        const u8* m = Mask[x];
        const u8* left = x > 0 ? Mask[x - 1] : nullptr;
        const u8* right = x + 1 < Width ? Mask[x + 1] : nullptr;
        for (int y = 0; y < Height; ++y) {
            if (!m[y])
                continue;
            const bool edge = !left || !right || y == 0 || y == Height - 1 || !left[y] || !right[y]
                || !m[y - 1] || !m[y + 1];
            if (edge) {
                bx.push_back(x);
                by.push_back(y);
            }
        }
    }
    Boundary.Count = static_cast<int>(bx.size());
}

// ---------------------------------------------------------------------------------------------------
// Thresholds

void TPVImageData::Threshold(u8 t, bool below)
{
    // Each pixel is decided on its own value alone, so deciding in place gives what deciding on a
    // copy and exchanging planes would.
    const u8* g = Grey.Data();
    u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i) {
        if (m[i] != 1)
            continue;
        const bool keep = below ? g[i] < t : g[i] > t;
        m[i] = keep ? 1 : 0;
    }
}

void TPVImageData::ThresholdRegion(u8 t, bool below, bool boundary)
{
    Boundary.Reset(0, 0);
    Threshold(t, below);
    if (boundary)
        ComputeBoundary();
}

int TPVImageData::GradientSum()
{
    double G = 0.0, GV = 0.0;
    for (int x = 1; x + 1 < Width; ++x) {
        const u8* ml = Mask[x - 1];
        const u8* mc = Mask[x];
        const u8* mr = Mask[x + 1];
        const u8* gl = Grey[x - 1];
        const u8* gc = Grey[x];
        const u8* gr = Grey[x + 1];
        for (int y = 1; y + 1 < Height; ++y) {
            if (!mc[y - 1] || !mc[y + 1] || !ml[y] || !mr[y])
                continue;
            int g = std::abs(gc[y - 1] - gc[y + 1]);
            const int h = std::abs(gl[y] - gr[y]);
            if (h > g)
                g = h;
            G += g;
            GV += static_cast<double>(g) * gc[y];
        }
    }
    return G > 1.0 ? TruncToInt(GV / G) : 0;
}

// Adding value to acc count times, one IEEE double addition after the other, without doing every
// addition: within one binade of acc every addition adds the same multiple of acc's ulp (after at
// most one step when value sits exactly halfway between two multiples), so runs of additions are
// taken at once and only the steps near a binade's end are done one by one.
double AddRepeatedly(double acc, double value, std::uint64_t count)
{
    constexpr long long kTop = 1LL << 53;
    while (count > 0) {
        if (std::isnan(acc))
            return acc;
        if (value == 0.0)   // adding zero changes nothing after the first addition
            return acc + value;
        if (!(acc > 0x1p-900) || !(value > 0.0) || !std::isfinite(acc) || !std::isfinite(value)) {
            acc += value;   // zero, tiny, negative or special values: one step at a time
            --count;
            continue;
        }
        int e = 0;
        std::frexp(acc, &e);                     // acc in [2^(e-1), 2^e)
        const double ulp = std::ldexp(1.0, e - 53);
        if (value >= std::ldexp(1.0, e - 1)) {   // the sum leaves the binade at once
            acc += value;
            --count;
            continue;
        }
        const double f = value / ulp;            // exact: a power-of-two scaling
        const double k = std::floor(f);
        const double frac = f - k;
        long long M = static_cast<long long>(acc / ulp);   // in [2^52, 2^53)
        const long long ki = static_cast<long long>(k);
        long long K;
        if (frac < 0.5) {
            K = ki;
        } else if (frac > 0.5) {
            K = ki + 1;
        } else if ((M & 1) != 0) {               // a tie from an odd place: one step lands on even
            acc += value;
            --count;
            continue;
        } else {                                 // ties from even places stay on even places
            K = ki + (ki & 1);
        }
        if (K == 0)
            return acc;
        // Steps whose exact sum stays below the binade's last value keep the constant increment.
        const long long room = kTop - 3 - M - ki;
        if (room < 0) {
            acc += value;
            --count;
            continue;
        }
        std::uint64_t steps = static_cast<std::uint64_t>(room / K) + 1;
        steps = std::min(steps, count);
        M += static_cast<long long>(steps) * K;
        acc = static_cast<double>(M) * ulp;
        count -= steps;
    }
    return acc;
}

namespace {

// A run of equal values in ascending order.
struct ValueRun {
    double value;
    std::uint64_t count;
};

// Total variance of a class given as runs in ascending order, as the sequential two-pass sum over its
// values gives it (mean first, then the squared deviations), rounded to single precision.
float TotalVariance(const std::vector<ValueRun>& runs)
{
    double sum = 0.0;
    std::uint64_t n = 0;
    for (const ValueRun& r : runs) {
        sum = AddRepeatedly(sum, r.value, r.count);
        n += r.count;
    }
    const double mean = sum / static_cast<double>(n);
    double tv = 0.0;
    for (const ValueRun& r : runs) {
        const double d = r.value - mean;
        tv = AddRepeatedly(tv, d * d, r.count);
    }
    return static_cast<float>(tv);
}

}  // namespace

u8 TPVImageData::VarianceSplitThreshold(bool logarithmic)
{
    // The sorted values are runs of equal grey values, so the split is evaluated on the histogram:
    // the candidates are k = 1, k = n - 1 and every k between two different values; each total variance
    // is the literal sequential sum (AddRepeatedly), so costs, comparisons and the result are the same.
    std::array<std::uint64_t, 256> hist{};
    const u8* g = Grey.Data();
    const u8* m = Mask.Data();
    const size_t total = PixelCount();
    for (size_t i = 0; i < total; ++i)
        if (m[i])
            ++hist[g[i]];
    std::vector<int> values;   // grey values present, ascending
    std::vector<std::uint64_t> counts;
    std::uint64_t n = 0;
    for (int v = 0; v < 256; ++v) {
        if (hist[static_cast<size_t>(v)]) {
            values.push_back(v);
            counts.push_back(hist[static_cast<size_t>(v)]);
            n += hist[static_cast<size_t>(v)];
        }
    }
    if (n == 0)
        return 0;
    if (n == 1)
        return static_cast<u8>(values[0]);

    std::vector<double> transformed(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        transformed[i] = logarithmic ? std::log(values[i] + 1.0) : static_cast<double>(values[i]);

    std::vector<std::uint64_t> candidates{1};
    std::uint64_t cum = 0;
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        cum += counts[i];
        candidates.push_back(cum);
    }
    candidates.push_back(n - 1);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::uint64_t kStar = n / 2 + 1;
    float best = 1e31f;
    std::vector<ValueRun> lower, upper;
    for (std::uint64_t k : candidates) {
        if (k < 1 || k > n - 1)
            continue;
        lower.clear();
        upper.clear();
        std::uint64_t before = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            const std::uint64_t c = counts[i];
            const std::uint64_t inLower = before >= k ? 0 : std::min(c, k - before);
            if (inLower)
                lower.push_back({transformed[i], inLower});
            if (c > inLower)
                upper.push_back({transformed[i], c - inLower});
            before += c;
        }
        const float cost = TotalVariance(lower) + TotalVariance(upper);
        if (cost < best) {
            best = cost;
            kStar = k;
        }
    }
    // The untransformed sorted values at kStar - 1 and kStar.
    auto valueAt = [&](std::uint64_t index) {
        std::uint64_t c = 0;
        for (size_t i = 0; i < values.size(); ++i) {
            c += counts[i];
            if (index < c)
                return values[i];
        }
        return values.back();
    };
    return ClampByte(TruncToInt((valueAt(kStar - 1) + valueAt(kStar)) * 0.5));
}

// ---------------------------------------------------------------------------------------------------
// Sliding-window filters
//
// Both filters read the grey values and mask-1 pixels of the state before the filter and write where
// the mask is 1. The window of (x, y) is the square x - r .. x + r, y - r .. y + r clipped to the
// region; its contents do not depend on how the window got there, so column sums (column histograms)
// kept per row give exactly the sliding window's values in constant time per pixel.

void TPVImageData::ColumnMeanFilter(int radius)
{
    if (radius <= 0 || Width == 0 || Height == 0)
        return;
    const int r = std::min(radius, std::max(Width, Height));   // a larger radius covers the same pixels
    const size_t H = static_cast<size_t>(Height);
    TLargeArray<u8> srcCopy = MakeLargeArray<u8>(PixelCount(), false);
    std::memcpy(srcCopy.get(), Grey.Data(), PixelCount());
    const u8* src = srcCopy.get();
    const u8* m = Mask.Data();
    // The window is taken column by column (the planes' own order): per row y the sum and count over
    // the window's columns, updated as the window moves one column on, then summed down the column.
    std::vector<long long> rowSum(H, 0);
    std::vector<int> rowCount(H, 0);
    auto addColumn = [&](int c, int sign) {
        const u8* sc = src + static_cast<size_t>(c) * H;
        const u8* mc = m + static_cast<size_t>(c) * H;
        for (size_t y = 0; y < H; ++y) {
            if (mc[y] == 1) {
                rowSum[y] += sign * sc[y];
                rowCount[y] += sign;
            }
        }
    };
    for (int c = 0; c <= std::min(Width - 1, r - 1); ++c)
        addColumn(c, +1);
    for (int x = 0; x < Width; ++x) {
        if (x - r - 1 >= 0)
            addColumn(x - r - 1, -1);
        if (x + r < Width)
            addColumn(x + r, +1);
        const u8* mc = m + static_cast<size_t>(x) * H;
        u8* out = Grey[x];
        long long S = 0, N = 0;
        int lo = 0, hi = -1;   // rows in the window
        for (int y = 0; y < Height; ++y) {
            const int newLo = std::max(0, y - r), newHi = std::min(Height - 1, y + r);
            while (hi < newHi) {
                ++hi;
                S += rowSum[static_cast<size_t>(hi)];
                N += rowCount[static_cast<size_t>(hi)];
            }
            while (lo < newLo) {
                S -= rowSum[static_cast<size_t>(lo)];
                N -= rowCount[static_cast<size_t>(lo)];
                ++lo;
            }
            if (mc[y] == 1 && N >= 1)
                out[y] = static_cast<u8>(S / N);
        }
    }
}

namespace {

// The position of the quantile in a window of n values: trunc(n * q) in single precision, kept within
// 0 .. n - 1.
int QuantilePosition(int n, float q)
{
    const float p = static_cast<float>(n) * q;
    return std::clamp(TruncToInt(p), 0, n - 1);
}

// The bar of QuantileFilter moves once per row y to fromPos + trunc(y * step). The filter itself runs
// column by column, so the rows' positions are given out spread evenly over the columns, in row order.
struct RowBar {
    ProgressBar* bar;
    int fromPos;
    double step;
    int width, height;
    int next = 0;

    void UpTo(long long rows)
    {
        rows = std::min<long long>(rows, height);
        for (; next < rows; ++next)
            if (bar)
                bar->setPosition(TruncToInt(static_cast<double>(fromPos) + TruncToInt(next * step)));
    }
    void Column(int x) { UpTo(static_cast<long long>(x) * height / std::max(1, width) + 1); }
};

// The square window holds the same pixels when rows and columns change places, so both forms below run
// along the planes' own columns: column x is the run src[x * H .. x * H + H - 1]. src is a copy of the
// grey values before the filter; results go into grey where the mask is 1.

typedef u8 V16 __attribute__((vector_size(16)));
typedef signed char S16 __attribute__((vector_size(16)));

V16 Load16(const u8* p)
{
    V16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool AnyLane(S16 v)
{
    std::uint64_t half[2];
    std::memcpy(half, &v, sizeof half);
    return (half[0] | half[1]) != 0;
}

// Sixteen results down a column: the network's value where the lane's window is full, the window taken
// on its own (single(lane)) where only the pixel itself has mask 1.
template <class Single>
void WriteBlock(u8* out, const V16& value, S16 self, S16 full, Single single)
{
    const V16 merged = full ? value : Load16(out);
    std::memcpy(out, &merged, sizeof merged);
    const S16 partial = self & ~full;
    if (AnyLane(partial))
        for (int lane = 0; lane < 16; ++lane)
            if (partial[lane])
                out[lane] = single(lane);
}

// Radius 1: where all nine pixels of the window are inside and have mask 1, sixteen windows down a
// column at a time are sorted by a sorting network; every other window is sorted on its own.
void Quantile3x3(const u8* src, const u8* m, u8* grey, int width, int height, float q, RowBar& bar)
{
    const size_t H = static_cast<size_t>(height);
    auto single = [&](int x, int y) {
        int values[9];
        int n = 0;
        for (int i = std::max(0, x - 1); i <= std::min(width - 1, x + 1); ++i)
            for (int j = std::max(0, y - 1); j <= std::min(height - 1, y + 1); ++j) {
                const size_t at = static_cast<size_t>(i) * H + static_cast<size_t>(j);
                if (m[at] == 1) {
                    int v = src[at], k = n++;
                    for (; k > 0 && values[k - 1] > v; --k)
                        values[k] = values[k - 1];
                    values[k] = v;
                }
            }
        return static_cast<u8>(values[QuantilePosition(n, q)]);
    };
    const int pos9 = QuantilePosition(9, q);
    V16 one;
    std::memset(&one, 1, sizeof one);
    for (int x = 0; x < width; ++x) {
        bar.Column(x);
        const size_t col = static_cast<size_t>(x) * H;
        int y = 0;
        if (x >= 1 && x + 1 < width) {
            if (m[col] == 1)
                grey[col] = single(x, 0);
            y = 1;
            for (; y + 17 <= height; y += 16) {
                const size_t at = col + static_cast<size_t>(y);
                const S16 self = Load16(m + at) == one;
                S16 full = self;
                V16 v[9];
                int k = 0;
                for (size_t c = at - H; c <= at + H; c += H)
                    for (size_t j = c - 1; j <= c + 1; ++j) {
                        v[k++] = Load16(src + j);
                        full &= Load16(m + j) == one;
                    }
                for (int round = 0; round < 9; ++round)   // odd-even transposition sort of 9 values
                    for (int a = round % 2; a + 1 < 9; a += 2) {
                        const V16 lo = v[a] < v[a + 1] ? v[a] : v[a + 1];
                        const V16 hi = v[a] < v[a + 1] ? v[a + 1] : v[a];
                        v[a] = lo;
                        v[a + 1] = hi;
                    }
                WriteBlock(grey + at, v[pos9], self, full, [&](int lane) { return single(x, y + lane); });
            }
        }
        for (; y < height; ++y)
            if (m[col + static_cast<size_t>(y)] == 1)
                grey[col + static_cast<size_t>(y)] = single(x, y);
    }
}

// Radius 2 to 4 at the median of a full window: the windows of sixteen rows down a column go through a
// merging network at once. Each column of 2r + 1 values is sorted once, and each two neighbouring
// sorted columns are merged once; a window's median is then picked from r merged pairs and its last
// column by Batcher's odd-even merges, kept to the exchanges whose results lead to the median. The
// networks are built at compile time.

// One compare-exchange: low := min(v[a], v[b]) into a, high := max into b, each only where used later.
struct Exchange {
    u8 a = 0, b = 0;
    bool low = false, high = false;
};

constexpr int kMaxWindow = 81;       // 9 x 9
constexpr int kMaxExchanges = 700;   // a whole merge of nine sorted columns of nine takes 656

struct Positions {
    std::array<u8, kMaxWindow> at{};
    int n = 0;
    constexpr void Add(int p) { at[static_cast<size_t>(n++)] = static_cast<u8>(p); }
    constexpr int operator[](int i) const { return at[static_cast<size_t>(i)]; }
};

// A network, and the positions that hold its values in ascending order at its end.
struct Network {
    std::array<Exchange, kMaxExchanges> step{};
    int count = 0;
    Positions order;
    constexpr void Add(int a, int b) { step[static_cast<size_t>(count++)] = {static_cast<u8>(a), static_cast<u8>(b), true, true}; }
};

constexpr Positions Every(const Positions& p, int first)
{
    Positions out;
    for (int i = first; i < p.n; i += 2)
        out.Add(p[i]);
    return out;
}

constexpr Positions Range(int first, int count)
{
    Positions p;
    for (int i = 0; i < count; ++i)
        p.Add(first + i);
    return p;
}

// Merges two runs of positions whose values ascend along each run; gives the positions in ascending
// order of their values afterwards. Batcher's merge for any two lengths: the even and the odd elements
// of both runs are merged on their own, then neighbours of the two results are exchanged.
constexpr Positions MergeRuns(const Positions& a, const Positions& b, Network& net)
{
    if (a.n == 0)
        return b;
    if (b.n == 0)
        return a;
    Positions out;
    if (a.n == 1 && b.n == 1) {
        net.Add(a[0], b[0]);
        out.Add(a[0]);
        out.Add(b[0]);
        return out;
    }
    const Positions v = MergeRuns(Every(a, 0), Every(b, 0), net);
    const Positions w = MergeRuns(Every(a, 1), Every(b, 1), net);
    out.Add(v[0]);
    int i = 1;
    for (; i - 1 < w.n && i < v.n; ++i) {
        net.Add(w[i - 1], v[i]);
        out.Add(w[i - 1]);
        out.Add(v[i]);
    }
    for (int k = i; k < v.n; ++k)
        out.Add(v[k]);
    for (int k = i - 1; k < w.n; ++k)
        out.Add(w[k]);
    return out;
}

// A sorting network: merge sort of halves.
constexpr Positions SortRuns(const Positions& p, Network& net)
{
    if (p.n <= 1)
        return p;
    Positions left, right;
    for (int i = 0; i < p.n; ++i)
        (i < p.n / 2 ? left : right).Add(p[i]);
    return MergeRuns(SortRuns(left, net), SortRuns(right, net), net);
}

// Merges runs[from .. to - 1], halves first.
constexpr Positions MergeTree(const Positions* runs, int from, int to, Network& net)
{
    if (to - from == 1)
        return runs[from];
    const int mid = from + (to - from) / 2;
    return MergeRuns(MergeTree(runs, from, mid, net), MergeTree(runs, mid, to, net), net);
}

// The K values of a column sorted (Pair false), or two sorted columns at 0 .. K - 1 and K .. 2K - 1
// merged (Pair true).
template <int K, bool Pair>
struct SortedColumns {
    static constexpr Network Make()
    {
        Network net;
        net.order = Pair ? MergeRuns(Range(0, K), Range(K, K), net) : SortRuns(Range(0, K), net);
        return net;
    }
    static constexpr Network net = Make();
};

// The median of K / 2 merged pairs (pair p at 2Kp .. 2Kp + 2K - 1) and one sorted column after them:
// order[0] is the position that holds it at the end.
template <int K>
struct MedianOfPairs {
    static constexpr Network Make()
    {
        Network all;
        Positions runs[K / 2 + 1];
        for (int p = 0; p < K / 2; ++p)
            runs[p] = Range(2 * K * p, 2 * K);
        runs[K / 2] = Range(2 * K * (K / 2), K);
        const Positions sorted = MergeTree(runs, 0, K / 2 + 1, all);
        // Keep, from the end back, the exchanges one of whose results is read later.
        std::array<bool, kMaxWindow> needed{};
        needed[static_cast<size_t>(sorted[K * K / 2])] = true;
        Network kept;
        for (int i = all.count - 1; i >= 0; --i) {
            Exchange e = all.step[static_cast<size_t>(i)];
            e.low = needed[e.a];
            e.high = needed[e.b];
            if (e.low || e.high) {
                kept.step[static_cast<size_t>(kept.count++)] = e;
                needed[e.a] = needed[e.b] = true;
            }
        }
        Network net;
        for (int i = 0; i < kept.count; ++i)
            net.step[static_cast<size_t>(net.count++)] = kept.step[static_cast<size_t>(kept.count - 1 - i)];
        net.order.Add(sorted[K * K / 2]);
        return net;
    }
    static constexpr Network net = Make();
};

// N::net holds the exchanges; each is unrolled with its positions as constants.
template <class N, size_t I>
[[gnu::always_inline]] inline void ExchangeStep(V16* v)
{
    constexpr Exchange e = N::net.step[I];
    const V16 a = v[e.a], b = v[e.b];
    if constexpr (e.low)
        v[e.a] = a < b ? a : b;
    if constexpr (e.high)
        v[e.b] = a < b ? b : a;
}

// The exchanges are unrolled in runs of kExchangeRun, each run one fold: a single fold over a whole
// network (up to several hundred exchanges) would exceed the compilers' nesting limit for expressions.
constexpr size_t kExchangeRun = 64;

template <class N, size_t First, size_t... I>
[[gnu::always_inline]] inline void RunExchanges(V16* v, std::index_sequence<I...>)
{
    (ExchangeStep<N, First + I>(v), ...);
}

template <class N, size_t... R>
[[gnu::always_inline]] inline void RunExchangeRuns(V16* v, std::index_sequence<R...>)
{
    constexpr size_t n = static_cast<size_t>(N::net.count);
    (RunExchanges<N, R * kExchangeRun>(v, std::make_index_sequence<std::min(kExchangeRun, n - R * kExchangeRun)>{}), ...);
}

// Runs every exchange of the network on v, in order.
template <class N>
[[gnu::always_inline]] inline void RunNetwork(V16* v)
{
    constexpr size_t n = static_cast<size_t>(N::net.count);
    RunExchangeRuns<N>(v, std::make_index_sequence<(n + kExchangeRun - 1) / kExchangeRun>{});
}

// Runs the network on v and writes its values in ascending order to out.
template <class N, size_t... I>
[[gnu::always_inline]] inline void RunNetwork(V16* v, V16* out, std::index_sequence<I...>)
{
    RunNetwork<N>(v);
    ((out[I] = v[N::net.order[static_cast<int>(I)]]), ...);
}

template <class N>
[[gnu::always_inline]] inline void SortInto(V16* v, V16* out)
{
    RunNetwork<N>(v, out, std::make_index_sequence<static_cast<size_t>(N::net.order.n)>{});
}

template <int R>
void QuantileMedianNetwork(const u8* src, const u8* m, u8* grey, int width, int height, float q, RowBar& bar)
{
    constexpr int K = 2 * R + 1;
    constexpr int kBlocks = 4;   // a strip of 64 rows: one cache line of each column
    const size_t H = static_cast<size_t>(height);
    auto single = [&](int x, int y) {
        u8 values[kMaxWindow];
        int n = 0;
        for (int i = std::max(0, x - R); i <= std::min(width - 1, x + R); ++i)
            for (int j = std::max(0, y - R); j <= std::min(height - 1, y + R); ++j) {
                const size_t at = static_cast<size_t>(i) * H + static_cast<size_t>(j);
                if (m[at] == 1)
                    values[n++] = src[at];
            }
        const int pos = QuantilePosition(n, q);
        std::nth_element(values, values + pos, values + n);
        return values[pos];
    };
    auto singles = [&](int y0, int y1, int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (m[static_cast<size_t>(x) * H + static_cast<size_t>(y)] == 1)
                    grey[static_cast<size_t>(x) * H + static_cast<size_t>(y)] = single(x, y);
    };
    // Rows R .. yEnd - 1 of the columns R .. width - R - 1 go through the network.
    const int blocks = width >= K && height >= 2 * R + 16 ? (height - 2 * R) / 16 : 0;
    const int yEnd = blocks > 0 ? R + 16 * blocks : 0;
    singles(0, std::min(R, height), 0, width);
    bar.UpTo(R);
    V16 one;
    std::memset(&one, 1, sizeof one);
    // Per block of sixteen rows: the last two columns sorted (column c at c mod 2) and the last K merged
    // pairs of columns (the pair of columns c and c + 1 at c mod K), each with the lanes whose values
    // all have mask 1.
    V16 columns[kBlocks][2][K];
    S16 columnFull[kBlocks][2];
    V16 pairs[kBlocks][K][2 * K];
    S16 pairFull[kBlocks][K];
    for (int y0 = R; y0 < yEnd; y0 += 16 * kBlocks) {
        const int nb = std::min(kBlocks, (yEnd - y0) / 16);
        for (int c = 0; c < width; ++c) {
            for (int b = 0; b < nb; ++b) {
                const size_t at = static_cast<size_t>(c) * H + static_cast<size_t>(y0 + 16 * b - R);
                V16 v[2 * K];
                S16 full = Load16(m + at) == one;
                for (int j = 0; j < K; ++j) {
                    v[j] = Load16(src + at + static_cast<size_t>(j));
                    full &= Load16(m + at + static_cast<size_t>(j)) == one;
                }
                SortInto<SortedColumns<K, false>>(v, columns[b][c % 2]);
                columnFull[b][c % 2] = full;
                if (c >= 1) {
                    std::memcpy(v, columns[b][(c - 1) % 2], sizeof(V16) * K);
                    std::memcpy(v + K, columns[b][c % 2], sizeof(V16) * K);
                    SortInto<SortedColumns<K, true>>(v, pairs[b][(c - 1) % K]);
                    pairFull[b][(c - 1) % K] = columnFull[b][0] & columnFull[b][1];
                }
            }
            const int x = c - R;
            if (x < R)
                continue;
            for (int b = 0; b < nb; ++b) {
                const int y = y0 + 16 * b;
                const size_t at = static_cast<size_t>(x) * H + static_cast<size_t>(y);
                const S16 self = Load16(m + at) == one;
                if (!AnyLane(self))
                    continue;
                S16 full = self & columnFull[b][c % 2];
                for (int p = 0; p < R; ++p)
                    full &= pairFull[b][(x - R + 2 * p) % K];
                V16 median{};
                if (AnyLane(full)) {
                    V16 v[K * K];
                    for (int p = 0; p < R; ++p)
                        std::memcpy(v + 2 * K * p, pairs[b][(x - R + 2 * p) % K], sizeof(V16) * 2 * K);
                    std::memcpy(v + 2 * K * R, columns[b][c % 2], sizeof(V16) * K);
                    RunNetwork<MedianOfPairs<K>>(v);
                    median = v[MedianOfPairs<K>::net.order[0]];
                }
                WriteBlock(grey + at, median, self, full, [&](int lane) { return single(x, y + lane); });
            }
        }
        singles(y0, y0 + 16 * nb, 0, std::min(R, width));
        singles(y0, y0 + 16 * nb, std::max(R, width - R), width);
        bar.UpTo(y0 + 16 * nb);
    }
    singles(std::max(yEnd, std::min(R, height)), height, 0, width);
}

// Small radii: per column the window's histogram slides down the column, one row of the window's
// columns in and one out, with a running split point that finds the quantile's value.
void QuantileSlidingHistogram(const u8* src, const u8* m, u8* grey, int width, int height, int r, float q,
                              RowBar& bar)
{
    const size_t H = static_cast<size_t>(height);
    std::vector<const u8*> values, masks;
    for (int x = 0; x < width; ++x) {
        bar.Column(x);
        const u8* mc = m + static_cast<size_t>(x) * H;
        u8* out = grey + static_cast<size_t>(x) * H;
        if (std::find(mc, mc + H, u8(1)) == mc + H)
            continue;
        values.clear();
        masks.clear();
        for (int c = std::max(0, x - r); c <= std::min(width - 1, x + r); ++c) {
            values.push_back(src + static_cast<size_t>(c) * H);
            masks.push_back(m + static_cast<size_t>(c) * H);
        }
        const size_t columns = values.size();
        std::array<int, 256> h{};
        int n = 0, split = 0, below = 0;   // below: the window's values under split
        auto row = [&](int y, int sign) {
            for (size_t k = 0; k < columns; ++k) {
                const int in = (masks[k][y] == 1) * sign;
                const int v = values[k][y];
                h[static_cast<size_t>(v)] += in;
                n += in;
                below += in * (v < split);
            }
        };
        for (int y = 0; y <= std::min(height - 1, r - 1); ++y)
            row(y, +1);
        for (int y = 0; y < height; ++y) {
            if (y + r < height)
                row(y + r, +1);
            if (y - r - 1 >= 0)
                row(y - r - 1, -1);
            if (mc[y] != 1)
                continue;
            const int pos = QuantilePosition(n, q);
            while (below + h[static_cast<size_t>(split)] <= pos) {
                below += h[static_cast<size_t>(split)];
                ++split;
            }
            while (below > pos) {
                --split;
                below -= h[static_cast<size_t>(split)];
            }
            out[y] = static_cast<u8>(split);
        }
    }
}

// Radius 2 and more: per row y a histogram of the window's columns in that row (fine, 256 bins, and
// coarse, 16 bins of 16 values), updated once per column; the window's coarse histogram slides down
// the column, and the fine histogram of a coarse bin is brought up to date only when the quantile
// falls into that bin. C holds a row's count, at most the window's width.
template <class C>
void QuantileColumnHistograms(const u8* src, const u8* m, u8* grey, int width, int height, int r, float q,
                              RowBar& bar)
{
    const size_t H = static_cast<size_t>(height);
    std::vector<C> fine(H * 256, 0);
    std::vector<C> coarse(H * 16, 0);
    std::vector<int> rowCount(H, 0);
    auto columnUpdate = [&](int x, int sign) {
        const u8* s = src + static_cast<size_t>(x) * H;
        const u8* mc = m + static_cast<size_t>(x) * H;
        for (size_t y = 0; y < H; ++y) {
            if (mc[y] != 1)
                continue;
            const size_t v = s[y];
            fine[y * 256 + v] = static_cast<C>(fine[y * 256 + v] + sign);
            coarse[y * 16 + (v >> 4)] = static_cast<C>(coarse[y * 16 + (v >> 4)] + sign);
            rowCount[y] += sign;
        }
    };
    for (int x = 0; x <= std::min(width - 1, r - 1); ++x)
        columnUpdate(x, +1);

    std::array<int, 16> wc{};                    // the window's coarse histogram
    std::array<std::array<int, 16>, 16> wf{};    // the window's fine histogram, per coarse bin
    std::array<int, 16> segLo{}, segHi{};        // rows each fine part holds (empty: lo > hi)
    for (int x = 0; x < width; ++x) {
        bar.Column(x);
        if (x - r - 1 >= 0)
            columnUpdate(x - r - 1, -1);
        if (x + r < width)
            columnUpdate(x + r, +1);
        const u8* mc = m + static_cast<size_t>(x) * H;
        u8* out = grey + static_cast<size_t>(x) * H;
        const int first = static_cast<int>(std::find(mc, mc + H, u8(1)) - mc);
        if (first >= height)
            continue;
        wc.fill(0);
        int n = 0;
        segLo.fill(1);
        segHi.fill(0);
        int lo = std::max(0, first - r), hi = lo - 1;
        for (int y = first; y < height; ++y) {
            const int newLo = std::max(0, y - r), newHi = std::min(height - 1, y + r);
            while (hi < newHi) {
                ++hi;
                const C* c = &coarse[static_cast<size_t>(hi) * 16];
                for (int b = 0; b < 16; ++b)
                    wc[static_cast<size_t>(b)] += c[b];
                n += rowCount[static_cast<size_t>(hi)];
            }
            while (lo < newLo) {
                const C* c = &coarse[static_cast<size_t>(lo) * 16];
                for (int b = 0; b < 16; ++b)
                    wc[static_cast<size_t>(b)] -= c[b];
                n -= rowCount[static_cast<size_t>(lo)];
                ++lo;
            }
            if (mc[y] != 1)
                continue;
            const int pos = QuantilePosition(n, q);
            int cb = 0, cum = 0;
            while (cum + wc[static_cast<size_t>(cb)] <= pos) {
                cum += wc[static_cast<size_t>(cb)];
                ++cb;
            }
            // Bring the fine part of bin cb to the rows lo .. hi.
            std::array<int, 16>& f = wf[static_cast<size_t>(cb)];
            int& sLo = segLo[static_cast<size_t>(cb)];
            int& sHi = segHi[static_cast<size_t>(cb)];
            auto addRow = [&](int row, int sign) {
                const C* part = &fine[static_cast<size_t>(row) * 256 + static_cast<size_t>(cb) * 16];
                for (int b = 0; b < 16; ++b)
                    f[static_cast<size_t>(b)] += sign * part[b];
            };
            if (sLo > sHi || sHi < lo || (lo - sLo) + (hi - sHi) > hi - lo + 1) {
                f.fill(0);
                for (int row = lo; row <= hi; ++row)
                    addRow(row, +1);
            } else {
                for (int row = sHi + 1; row <= hi; ++row)
                    addRow(row, +1);
                for (int row = sLo; row < lo; ++row)
                    addRow(row, -1);
            }
            sLo = lo;
            sHi = hi;
            int b = 0;
            while (cum + f[static_cast<size_t>(b)] <= pos) {
                cum += f[static_cast<size_t>(b)];
                ++b;
            }
            out[y] = static_cast<u8>(cb * 16 + b);
        }
    }
}

void MedianNetwork(int r, const u8* src, const u8* m, u8* grey, int width, int height, float q, RowBar& bar)
{
    if (r == 2)
        QuantileMedianNetwork<2>(src, m, grey, width, height, q, bar);
    else if (r == 3)
        QuantileMedianNetwork<3>(src, m, grey, width, height, q, bar);
    else
        QuantileMedianNetwork<4>(src, m, grey, width, height, q, bar);
}

}  // namespace

// Up to this radius the median of full windows comes from the merging network and other quantiles
// from the sliding histogram; beyond it the column histograms are the faster form.
constexpr int kSlidingRadius = 4;

void TPVImageData::QuantileFilter(int radius, float q, ProgressBar* bar, int fromPos, int toPos)
{
    if (radius <= 0)
        return;
    const int r = std::min(radius, std::max(Width, Height));   // a larger radius covers the same pixels
    RowBar rows{bar, fromPos, Height > 0 ? static_cast<double>(toPos - fromPos) / Height : 0.0, Width, Height};
    if (Width > 0 && Height > 0) {
        TLargeArray<u8> copy = MakeLargeArray<u8>(PixelCount(), false);
        std::memcpy(copy.get(), Grey.Data(), PixelCount());
        if (r == 1)
            Quantile3x3(copy.get(), Mask.Data(), Grey.Data(), Width, Height, q, rows);
        else if (r <= kSlidingRadius && QuantilePosition((2 * r + 1) * (2 * r + 1), q) == (2 * r + 1) * (2 * r + 1) / 2)
            MedianNetwork(r, copy.get(), Mask.Data(), Grey.Data(), Width, Height, q, rows);
        else if (r <= kSlidingRadius)
            QuantileSlidingHistogram(copy.get(), Mask.Data(), Grey.Data(), Width, Height, r, q, rows);
        else if (std::min(2LL * r + 1, static_cast<long long>(Width)) <= std::numeric_limits<std::uint16_t>::max())
            QuantileColumnHistograms<std::uint16_t>(copy.get(), Mask.Data(), Grey.Data(), Width, Height, r, q, rows);
        else
            QuantileColumnHistograms<std::uint32_t>(copy.get(), Mask.Data(), Grey.Data(), Width, Height, r, q, rows);
    }
    rows.UpTo(Height);
}

// Labelling

namespace {

// flags[i] := (mask[i] != 1) for i < n.
void MarkNotOne(const u8* __restrict mask, u8* __restrict flags, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        flags[i] = mask[i] != 1;
}

// The first index in from .. to - 1 whose byte is not 1, else to; eight bytes at a time.
int FirstNotOne(const u8* p, int from, int to)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    while (from + 8 <= to) {
        std::uint64_t word;
        std::memcpy(&word, p + from, sizeof word);
        if (word != kOnes)
            break;
        from += 8;
    }
    while (from < to && p[from] == 1)
        ++from;
    return from;
}

}  // namespace

void TPVImageData::LabelComponents(TAnalysisDataList& out)
{
    const size_t H = static_cast<size_t>(Height);
    const size_t total = PixelCount();
    const u8* m = Mask.Data();
    // Per pixel: kDone for a pixel outside every component or labelled already; kOpen for a mask-1
    // pixel not yet labelled; kOpenBoundary for one that is also a point of Boundary, whose label the
    // boundary distribution at the end needs.
    constexpr u8 kOpen = 0, kDone = 1, kOpenBoundary = 2;
    static_assert(kOpen == 0 && kDone == 1, "the state of a pixel is whether its mask is not 1");
    TLargeArray<u8> state = MakeLargeArray<u8>(total, false);
    MarkNotOne(m, state.get(), total);
    const int boundaryCount = Boundary.Held();
    for (int i = 0; i < boundaryCount; ++i) {
        const int x = Boundary.X.Data()[i], y = Boundary.Y.Data()[i];
        if (IsInside(x, y) && state[static_cast<size_t>(x) * H + static_cast<size_t>(y)] == kOpen)
            state[static_cast<size_t>(x) * H + static_cast<size_t>(y)] = kOpenBoundary;
    }
    // The labels of the boundary points, by pixel index.
    std::vector<std::pair<size_t, int>> boundaryLabels;

    struct Cell {
        int x, y;
    };
    std::vector<Cell> queue;
    static const int nb[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    TAnalysisDataList made;

    // The seed search resumes where the last seed was found (its column and row: the rows above it in
    // that column hold no unlabelled pixel any more).
    int sx = 0, sy = 0;
    bool aborted = false;
    for (;;) {
        Services::Pump();
        bool found = false;
        int x = sx, y = sy;
        for (; x < Width; ++x) {
            if (AbortFlag) {
                aborted = true;
                break;
            }
            const u8* col = &state[static_cast<size_t>(x) * H];
            y = FirstNotOne(col, x == sx ? sy : 0, Height);
            if (y < Height) {
                found = true;
                break;
            }
        }
        if (AbortFlag)
            aborted = true;
        if (aborted || !found)
            break;
        sx = x;
        sy = y;

        // The component of the seed, in the order the neighbours are visited; its box.
        const int current = static_cast<int>(made.size()) + 1;
        int x0 = x, y0 = y, x1 = x, y1 = y;
        auto take = [&](int px, int py) {
            u8& s = state[static_cast<size_t>(px) * H + static_cast<size_t>(py)];
            if (s == kOpenBoundary)
                boundaryLabels.emplace_back(static_cast<size_t>(px) * H + static_cast<size_t>(py), current);
            s = kDone;
            queue.push_back({px, py});
        };
        queue.clear();
        take(x, y);
        for (size_t head = 0; head < queue.size(); ++head) {
            const Cell c = queue[head];
            for (const auto& d : nb) {
                const int nx = c.x + d[0], ny = c.y + d[1];
                if (nx < 0 || nx >= Width || ny < 0 || ny >= Height)
                    continue;
                if (state[static_cast<size_t>(nx) * H + static_cast<size_t>(ny)] == kDone)
                    continue;
                take(nx, ny);
                x0 = std::min(x0, nx);
                x1 = std::max(x1, nx);
                y0 = std::min(y0, ny);
                y1 = std::max(y1, ny);
            }
        }
        // Its region over the box: grey and mask of exactly its pixels.
        auto region = std::make_unique<TAnalysisData>(x1 - x0 + 1, y1 - y0 + 1);
        region->OffsetX = x0 + OffsetX;
        region->OffsetY = y0 + OffsetY;
        for (const Cell& c : queue) {
            region->Grey[c.x - x0][c.y - y0] = Grey[c.x][c.y];
            region->Mask[c.x - x0][c.y - y0] = Mask[c.x][c.y];
        }
        made.push_back(std::move(region));
    }
    if (aborted) {
        out.clear();
        return;
    }
    queue = std::vector<Cell>();
    state.reset();

    // This region's boundary points go to the region of their label (points outside the plane are
    // skipped).
    std::sort(boundaryLabels.begin(), boundaryLabels.end());
    for (int i = 0; i < boundaryCount; ++i) {
        const int x = Boundary.X.Data()[i], y = Boundary.Y.Data()[i];
        if (!IsInside(x, y))
            continue;
        const size_t at = static_cast<size_t>(x) * H + static_cast<size_t>(y);
        const auto it = std::lower_bound(boundaryLabels.begin(), boundaryLabels.end(), std::make_pair(at, 0));
        if (it == boundaryLabels.end() || it->first != at)
            continue;
        TAnalysisData* region = made[static_cast<size_t>(it->second - 1)].get();
        region->Boundary.Add(x - region->OffsetX, y - region->OffsetY);
    }

    out.reserve(out.size() + made.size());
    for (auto& region : made)
        out.push_back(std::move(region));
}

// ---------------------------------------------------------------------------------------------------
// Morphology and skeleton

namespace {

// The outer frame (first and last column and row) of a plane to 0.
void ClearFrame(TBytePlane& p, int w, int h)
{
    if (w == 0 || h == 0)
        return;
    std::memset(p[0], 0, static_cast<size_t>(h));
    std::memset(p[w - 1], 0, static_cast<size_t>(h));
    for (int x = 0; x < w; ++x) {
        p[x][0] = 0;
        p[x][h - 1] = 0;
    }
}

}  // namespace

void TPVImageData::Erode()
{
    const TBytePlane copy(Mask);
    for (int x = 1; x + 1 < Width; ++x) {
        const u8* l = copy[x - 1];
        const u8* c = copy[x];
        const u8* r = copy[x + 1];
        u8* m = Mask[x];
        for (int y = 1; y + 1 < Height; ++y) {
            const bool all = l[y - 1] && l[y] && l[y + 1] && c[y - 1] && c[y] && c[y + 1] && r[y - 1] && r[y]
                && r[y + 1];
            m[y] = all ? 1 : 0;
        }
    }
    ClearFrame(Mask, Width, Height);
}

void TPVImageData::Dilate()
{
    const TBytePlane copy(Mask);
    for (int x = 1; x + 1 < Width; ++x) {
        const u8* c = copy[x];
        for (int y = 1; y + 1 < Height; ++y) {
            if (!c[y])
                continue;
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    if (i != 0 || j != 0)
                        Mask[x + i][y + j] = 1;
        }
    }
    ClearFrame(Mask, Width, Height);
}

void TPVImageData::Open()
{
    Erode();
    Dilate();
}

void TPVImageData::Close()
{
    Dilate();
    Erode();
}

void TPVImageData::Thin()
{
    static const int pass1[30] = {3,   6,   7,   12,  14,  15,  24,  48,  56,  96,  112, 120, 129, 131, 135,
                                  143, 192, 193, 195, 199, 207, 224, 225, 227, 231, 240, 241, 243, 248, 249};
    static const int pass2[30] = {3,  6,  7,   12,  14,  15,  24,  28,  30,  31,  48,  56,  60,  62,  63,
                                  96, 112, 120, 124, 126, 129, 131, 135, 143, 159, 192, 224, 240, 248, 252};
    std::array<std::array<bool, 256>, 2> table{};
    for (int c : pass1)
        table[0][static_cast<size_t>(c)] = true;
    for (int c : pass2)
        table[1][static_cast<size_t>(c)] = true;

    ClearFrame(Mask, Width, Height);
    // The mask as it is now stays in Mask; the thinning works on its own plane. Each pass decides
    // every pixel on the state before the pass.
    TBytePlane work(Mask);
    std::vector<std::pair<int, int>> deleted;
    for (;;) {
        size_t deletedInIteration = 0;
        for (int pass = 0; pass < 2; ++pass) {
            deleted.clear();
            for (int x = 1; x + 1 < Width; ++x) {
                const u8* l = work[x - 1];
                const u8* c = work[x];
                const u8* r = work[x + 1];
                for (int y = 1; y + 1 < Height; ++y) {
                    if (!c[y])
                        continue;
                    const int code = (c[y - 1] ? 1 : 0) | (r[y - 1] ? 2 : 0) | (r[y] ? 4 : 0) | (r[y + 1] ? 8 : 0)
                        | (c[y + 1] ? 16 : 0) | (l[y + 1] ? 32 : 0) | (l[y] ? 64 : 0) | (l[y - 1] ? 128 : 0);
                    if (table[static_cast<size_t>(pass)][static_cast<size_t>(code)])
                        deleted.emplace_back(x, y);
                }
            }
            for (const auto& p : deleted)
                work[p.first][p.second] = 0;
            deletedInIteration += deleted.size();
        }
        if (deletedInIteration == 0)
            break;
    }
    Skeleton.Reset(0, 0);
    for (int x = 0; x < Width; ++x)
        for (int y = 0; y < Height; ++y)
            if (work[x][y])
                Skeleton.Add(x, y);
}

void TPVImageData::FindSkeletonNodes()
{
    SkeletonNodes.Reset(0, 0);
    TBytePlane marks(Width, Height);
    const int n = Skeleton.Held();
    const int* sx = Skeleton.X.Data();
    const int* sy = Skeleton.Y.Data();
    for (int i = 0; i < n; ++i)
        if (IsInside(sx[i], sy[i]))
            marks[sx[i]][sy[i]] = 1;
    for (int i = 0; i < n; ++i) {
        int count = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const int x = sx[i] + dx, y = sy[i] + dy;
                if (IsInside(x, y) && marks[x][y])
                    ++count;
            }
        if (count == 2 || count >= 6)
            SkeletonNodes.Add(sx[i], sy[i]);
    }
}

void TPVImageData::RemoveBridgesAndSpurs()
{
    auto code4 = [this](const TBytePlane& p, int x, int y) {
        int c = 0;
        if (y > 0 && p[x][y - 1]) c |= 1;
        if (x + 1 < Width && p[x + 1][y]) c |= 2;
        if (y + 1 < Height && p[x][y + 1]) c |= 4;
        if (x > 0 && p[x - 1][y]) c |= 8;
        return c;
    };
    TBytePlane copy(Mask);
    for (int x = 0; x < Width; ++x)
        for (int y = 0; y < Height; ++y)
            if (copy[x][y] == 1) {
                const int c = code4(copy, x, y);
                if (c == 5 || c == 10)
                    Mask[x][y] = 0;
            }
    TBytePlane updated(Mask);
    for (int x = 0; x < Width; ++x)
        for (int y = 0; y < Height; ++y)
            if (updated[x][y] == 1) {
                const int c = code4(updated, x, y);
                if (c == 1 || c == 2 || c == 4 || c == 8)
                    Mask[x][y] = 0;
            }
    ComputeBoundary();
}

// ---------------------------------------------------------------------------------------------------
// Contour and distance

void TPVImageData::ShrinkWrapContour()
{
    // Reading taken: the points move until an iteration moves none; then, once, the points without a
    // 4-neighbour in the mask are removed and the gaps between consecutive points are filled (not the
    // gap from the last point back to the first); the result goes to Boundary.
    struct P {
        int x, y;
        bool operator==(const P& o) const { return x == o.x && y == o.y; }
    };
    TBytePlane visited(Width, Height);
    std::vector<P> contour;
    for (int x = 0; x <= Width - 2; ++x) contour.push_back({x, 0});
    for (int y = 0; y <= Height - 2; ++y) contour.push_back({Width - 1, y});
    for (int x = Width - 1; x >= 1; --x) contour.push_back({x, Height - 1});
    for (int y = Height - 1; y >= 1; --y) contour.push_back({0, y});
    if (Width == 0 || Height == 0)
        contour.clear();
    for (const P& p : contour)
        visited[p.x][p.y] = 1;

    static const int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const size_t n = contour.size();
    bool moved = true;
    while (moved) {
        moved = false;
        for (const auto& d : dirs) {
            for (size_t i = 0; i < n; ++i) {
                P p = contour[i];
                for (;;) {
                    const P next{p.x + d[0], p.y + d[1]};
                    if (!IsInside(next.x, next.y) || Mask[p.x][p.y] != 0 || visited[next.x][next.y])
                        break;
                    if ((i + 1 < n && contour[i + 1] == next) || (i > 0 && contour[i - 1] == next))
                        break;
                    p = next;
                    visited[p.x][p.y] = 1;
                    moved = true;
                    if (Mask[p.x][p.y] != 0)
                        break;
                }
                contour[i] = p;
            }
        }
    }

    std::vector<P> kept;
    for (const P& p : contour)
        if (HasNeighbour4(p.x, p.y))
            kept.push_back(p);

    // Gap filling. A point is inserted only when no point from the second one on already holds it;
    // counts per pixel of those points answer that at once.
    std::vector<int> held(PixelCount(), 0);
    const size_t H = static_cast<size_t>(Height);
    auto at = [H](const P& p) { return static_cast<size_t>(p.x) * H + static_cast<size_t>(p.y); };
    for (size_t i = 1; i < kept.size(); ++i)
        ++held[at(kept[i])];
    std::vector<P> result;
    if (!kept.empty())
        result.push_back(kept[0]);
    size_t j = 1;   // the next point of kept not yet in result
    while (j < kept.size()) {
        const P a = result.back();
        const P b = kept[j];
        const long long ddx = b.x - a.x, ddy = b.y - a.y;
        if (ddx * ddx + ddy * ddy > 2) {
            const TLinie line(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x),
                              static_cast<float>(b.y));
            const float length = std::sqrt(static_cast<float>(ddx * ddx + ddy * ddy));
            P last = a;
            for (float t = 0.1f; t < length - 0.1f; t += 0.4f) {
                float fx = 0.0f, fy = 0.0f;
                if (line.PointAlongLine(t, &fx, &fy, true)) {
                    const P p{TruncToInt(fx), TruncToInt(fy)};
                    if (!(p == last) && IsInside(p.x, p.y) && held[at(p)] == 0) {
                        result.push_back(p);
                        ++held[at(p)];
                        last = p;
                    }
                }
                // A point equal to the one before it is removed again.
                if (j < kept.size() && kept[j] == result.back()) {
                    --held[at(kept[j])];
                    ++j;
                }
            }
        }
        if (j < kept.size())
            result.push_back(kept[j]);
        ++j;
    }

    Boundary.Reset(0, 0);
    for (const P& p : result)
        Boundary.Add(p.x, p.y);
}

float NarrowestChordDetail::ChordMeasure(int dx, int dy, int k)
{
    const float fx = static_cast<float>(dx);
    const float fy = static_cast<float>(dy);
    return (fx * fx + fy * fy) / static_cast<float>(std::int64_t(k) * k);
}

std::unique_ptr<TLinie> TPVImageData::NarrowestChord() const
{
    auto line = std::make_unique<TLinie>();
    line->OffsetX = static_cast<float>(OffsetX);
    line->OffsetY = static_cast<float>(OffsetY);
    const int n = Boundary.Held();
    const int* px = Boundary.X.Data();
    const int* py = Boundary.Y.Data();
    float best = 1e38f;
    for (int i = 0; i < n; ++i) {
        for (int k = 3; k <= n / 2; ++k) {
            const int j = (i + k) % n;
            const float r = NarrowestChordDetail::ChordMeasure(px[i] - px[j], py[i] - py[j], k);
            if (r < best) {
                best = r;
                line->X1 = static_cast<float>(px[i]);
                line->Y1 = static_cast<float>(py[i]);
                line->X2 = static_cast<float>(px[j]);
                line->Y2 = static_cast<float>(py[j]);
            }
        }
    }
    return line;
}

void TPVImageData::ChamferDistance()
{
    // The repeated sweeps converge to the chessboard distance of every set pixel to the nearest pixel
    // outside the mask or the region (1 next to it). Two raster passes give that distance exactly; it
    // is computed in int and stored capped at 255.
    const size_t H = static_cast<size_t>(Height);
    const int inf = INT_MAX / 2;
    TLargeArray<int> d = MakeLargeArray<int>(PixelCount());
    auto idx = [H](int x, int y) { return static_cast<size_t>(x) * H + static_cast<size_t>(y); };
    for (int x = 0; x < Width; ++x)
        for (int y = 0; y < Height; ++y) {
            if (!Mask[x][y])
                continue;
            bool touches = x == 0 || y == 0 || x == Width - 1 || y == Height - 1;
            for (int i = -1; i <= 1 && !touches; ++i)
                for (int j = -1; j <= 1 && !touches; ++j)
                    touches = Mask[x + i][y + j] == 0;
            d[idx(x, y)] = touches ? 1 : inf;
        }
    for (int x = 0; x < Width; ++x)
        for (int y = 0; y < Height; ++y) {
            int& v = d[idx(x, y)];
            if (v <= 1)
                continue;
            v = std::min({v, d[idx(x - 1, y - 1)] + 1, d[idx(x - 1, y)] + 1, d[idx(x - 1, y + 1)] + 1,
                          d[idx(x, y - 1)] + 1});
        }
    for (int x = Width - 1; x >= 0; --x)
        for (int y = Height - 1; y >= 0; --y) {
            int& v = d[idx(x, y)];
            if (v <= 1)
                continue;
            v = std::min({v, d[idx(x + 1, y + 1)] + 1, d[idx(x + 1, y)] + 1, d[idx(x + 1, y - 1)] + 1,
                          d[idx(x, y + 1)] + 1});
        }
    u8* g = Grey.Data();
    for (size_t i = 0; i < PixelCount(); ++i)
        g[i] = static_cast<u8>(std::min(d[i], 255));
}

bool TPVImageData::BitQuadMeasures(double* area, double* perimeter) const
{
    std::array<long long, 9> c{};
    auto set = [this](int x, int y) { return IsInside(x, y) && Mask[x][y] != 0 ? 1 : 0; };
    for (int x = -1; x < Width; ++x) {
        for (int y = -1; y < Height; ++y) {
            const int a = set(x, y), b = set(x + 1, y), cc = set(x, y + 1), d = set(x + 1, y + 1);
            ++c[static_cast<size_t>(3 * a + b + cc + 3 * d)];
        }
    }
    const double Q1 = static_cast<double>(c[1] + c[3]);
    const double Q2 = static_cast<double>(c[4]);
    const double QD = static_cast<double>(c[2] + c[6]);
    const double Q3 = static_cast<double>(c[5] + c[7]);
    const double Q4 = static_cast<double>(c[8]);
    const double a = 0.25 * Q1 + 0.5 * Q2 + 0.875 * Q3 + Q4 + 0.75 * QD;
    const double p = Q2 + 0.7071067 * (Q1 + Q3 + 2 * QD);
    if (area)
        *area = a;
    if (perimeter)
        *perimeter = p;
    return a > 0.0;
}

// The element buffer of a cell: a vector of plain values that holds one element inside itself.
//
// Most cells hold one number. Its current and next values and its written flag then live in the
// cell, beside the fields a tick reads anyway, instead of in three small blocks of their own
// elsewhere on the heap: a statement that reads or writes the cell touches fewer cache lines. A
// buffer of more than one element lives on the heap, as in a vector. The element kept inside
// shares its place with the pointer to a heap buffer (a buffer is inside while its capacity is
// one; one on the heap holds two or more); size and capacity take 32 bits each. A buffer also
// keeps a pointer to its elements, wherever they are (three words, as a vector), unless Tight:
// then it takes two words and finds its elements from its capacity, a test more per access.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <class T, bool Tight = false> class TValBuf {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a cell buffer holds plain values");
    static_assert(sizeof(T) <= sizeof(T*), "the element kept inside takes the pointer's place");

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    TValBuf() noexcept { Point(); }
    TValBuf(size_t n, T v) : TValBuf() { assign(n, v); }
    TValBuf(const TValBuf& o) : TValBuf() { assign(o.begin(), o.end()); }
    TValBuf(TValBuf&& o) noexcept : TValBuf() { swap(o); }
    TValBuf& operator=(const TValBuf& o) {
        if (this != &o) assign(o.begin(), o.end());
        return *this;
    }
    TValBuf& operator=(TValBuf&& o) noexcept {
        TValBuf gone(std::move(o));
        swap(gone);
        return *this;
    }
    ~TValBuf() { Release(); }

    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return cap_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept {
        if constexpr (Tight) return Inside() ? &u_.one : u_.ptr;
        else return at_;
    }
    const T* data() const noexcept { return const_cast<TValBuf*>(this)->data(); }
    T& operator[](size_t i) noexcept { return data()[i]; }
    const T& operator[](size_t i) const noexcept { return data()[i]; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }

    // As a vector's: the capacity stays.
    void clear() noexcept { size_ = 0; }

    void assign(size_t n, T v) {
        Room(n, false);
        std::fill(data(), data() + n, v);
        size_ = uint32_t(n);
    }
    void assign(const T* first, const T* last) {
        const size_t n = size_t(last - first);
        if (n && !std::less<const T*>()(first, data()) && std::less<const T*>()(first, data() + cap_)) {
            // From this buffer itself: through a copy, which making room cannot free.
            const TValBuf copy(*this);
            const size_t at = size_t(first - data());
            assign(copy.data() + at, copy.data() + at + n);
            return;
        }
        Room(n, false);
        if (n) std::memcpy(static_cast<void*>(data()), first, n * sizeof(T));
        size_ = uint32_t(n);
    }
    void resize(size_t n, T v = T()) {
        Room(n, true);
        if (n > size_) std::fill(data() + size_, data() + n, v);
        size_ = uint32_t(n);
    }

    // An element kept inside goes with the words, as a heap pointer does.
    void swap(TValBuf& o) noexcept {
        std::swap(u_, o.u_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
        Point();
        o.Point();
    }

    friend bool operator==(const TValBuf& a, const TValBuf& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

  private:
    // Room for n elements; with keep the first size() elements stay, else none does.
    void Room(size_t n, bool keep) {
        if (n <= cap_) return;
        if (n > size_t(INT32_MAX) || n > SIZE_MAX / sizeof(T)) throw std::length_error("cell buffer too long");
        T* grown = static_cast<T*>(::operator new(n * sizeof(T)));
        if (keep && size_) std::memcpy(static_cast<void*>(grown), data(), size_t(size_) * sizeof(T));
        Release();
        u_.ptr = grown;
        cap_ = uint32_t(n);
        Point();
        if (!keep) size_ = 0;
    }
    bool Inside() const noexcept { return cap_ <= 1; }
    void Release() noexcept {
        if (!Inside()) ::operator delete(u_.ptr);
        u_.one = T();
        cap_ = 1;
        Point();
    }
    void Point() noexcept {
        if constexpr (!Tight) at_ = Inside() ? &u_.one : u_.ptr;
    }

    union TWord {
        T one;
        T* ptr;
    } u_{};
    struct TNone {};
    [[no_unique_address]] std::conditional_t<Tight, TNone, T*> at_{};
    uint32_t size_ = 0;
    uint32_t cap_ = 1;
};

template <class T, bool Tight> void swap(TValBuf<T, Tight>& a, TValBuf<T, Tight>& b) noexcept { a.swap(b); }

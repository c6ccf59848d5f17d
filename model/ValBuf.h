// The element buffer of a cell: a vector of plain values that holds one element inside itself.
//
// Most cells hold one number. Its current and next values and its written flag then live in the
// cell, beside the fields a tick reads anyway, instead of in three small blocks of their own
// elsewhere on the heap: a statement that reads or writes the cell touches fewer cache lines. A
// buffer of more than one element lives on the heap, as in a vector. The buffer is the size of
// a vector (pointer, size and capacity in 32 bits each, and the element kept inside).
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

template <class T> class TValBuf {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "a cell buffer holds plain values");

  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    TValBuf() noexcept : ptr_(&one_) {}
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
    T* data() noexcept { return ptr_; }
    const T* data() const noexcept { return ptr_; }
    T& operator[](size_t i) noexcept { return ptr_[i]; }
    const T& operator[](size_t i) const noexcept { return ptr_[i]; }
    T* begin() noexcept { return ptr_; }
    T* end() noexcept { return ptr_ + size_; }
    const T* begin() const noexcept { return ptr_; }
    const T* end() const noexcept { return ptr_ + size_; }

    // As a vector's: the capacity stays.
    void clear() noexcept { size_ = 0; }

    void assign(size_t n, T v) {
        Room(n, false);
        std::fill(ptr_, ptr_ + n, v);
        size_ = uint32_t(n);
    }
    void assign(const T* first, const T* last) {
        const size_t n = size_t(last - first);
        if (n && !std::less<const T*>()(first, ptr_) && std::less<const T*>()(first, ptr_ + cap_)) {
            // From this buffer itself: through a copy, which making room cannot free.
            const TValBuf copy(*this);
            const size_t at = size_t(first - ptr_);
            assign(copy.ptr_ + at, copy.ptr_ + at + n);
            return;
        }
        Room(n, false);
        if (n) std::memcpy(static_cast<void*>(ptr_), first, n * sizeof(T));
        size_ = uint32_t(n);
    }
    void resize(size_t n, T v = T()) {
        Room(n, true);
        if (n > size_) std::fill(ptr_ + size_, ptr_ + n, v);
        size_ = uint32_t(n);
    }

    void swap(TValBuf& o) noexcept {
        std::swap(one_, o.one_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
        std::swap(ptr_, o.ptr_);
        // A buffer that kept its element inside keeps it inside the other one now.
        if (ptr_ == &o.one_) ptr_ = &one_;
        if (o.ptr_ == &one_) o.ptr_ = &o.one_;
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
        if (keep && size_) std::memcpy(static_cast<void*>(grown), ptr_, size_t(size_) * sizeof(T));
        Release();
        ptr_ = grown;
        cap_ = uint32_t(n);
        if (!keep) size_ = 0;
    }
    void Release() noexcept {
        if (ptr_ != &one_) ::operator delete(ptr_);
        ptr_ = &one_;
        cap_ = 1;
    }

    T* ptr_;
    uint32_t size_ = 0;
    uint32_t cap_ = 1;
    T one_{};
};

template <class T> void swap(TValBuf<T>& a, TValBuf<T>& b) noexcept { a.swap(b); }

// The growable array a TokenStream keeps its tokens in.
//
// Tokens are trivially copyable, and streams are built by many small pushes
// and appends: this array does both inline, with a plain copy, where the
// standard vector's general insertion code cost more than the copying.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace memoed {

template <typename T>
class TokenBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  TokenBuffer() = default;
  TokenBuffer(const TokenBuffer& other) { append(other.data_, other.size_); }
  TokenBuffer& operator=(const TokenBuffer& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data_, other.size_);
    }
    return *this;
  }
  TokenBuffer(TokenBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  TokenBuffer& operator=(TokenBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~TokenBuffer() { release(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& operator[](size_t i) { return data_[i]; }
  T& back() { return data_[size_ - 1]; }

  // A new, value-initialised element at the end.
  T& emplace_back() {
    if (size_ == capacity_) grow(size_ + 1);
    return *::new (static_cast<void*>(data_ + size_++)) T();
  }
  void push_back(const T& t) {
    if (size_ == capacity_) {
      T copy = t;  // `t` may live in the array that is about to move
      grow(size_ + 1);
      ::new (static_cast<void*>(data_ + size_++)) T(copy);
      return;
    }
    ::new (static_cast<void*>(data_ + size_++)) T(t);
  }
  // Appends `n` elements from `first`, which may point into this array.
  void append(const T* first, size_t n) {
    if (n == 0) return;
    if (capacity_ - size_ < n) {
      const bool own = first >= data_ && first < data_ + size_;
      const size_t offset = own ? static_cast<size_t>(first - data_) : 0;
      grow(size_ + n);
      if (own) first = data_ + offset;
    }
    copy(first, n, data_ + size_);
    size_ += n;
  }
  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }

 private:
  // Room for at least `needed` elements, doubling so that pushes stay cheap.
  void grow(size_t needed) {
    size_t capacity = capacity_ < 8 ? 8 : capacity_ * 2;
    reallocate(capacity < needed ? needed : capacity);
  }
  void reallocate(size_t capacity) {
    T* data = static_cast<T*>(::operator new(capacity * sizeof(T)));
    copy(data_, size_, data);
    release();
    data_ = data;
    capacity_ = capacity;
  }
  // A plain loop: most copies are of a few tokens, for which a call to
  // memcpy cost more than the copying.
  static void copy(const T* from, size_t n, T* to) {
    for (size_t i = 0; i < n; ++i) ::new (static_cast<void*>(to + i)) T(from[i]);
  }
  void release() {
    if (data_ != nullptr) ::operator delete(data_);
    data_ = nullptr;
    capacity_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace memoed

#pragma once
// A fixed-capacity FIFO of samples, oldest first. Storage is allocated once;
// appending past the capacity drops the oldest samples, so the ring always
// keeps the newest ones.
#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace zintu {

class FloatRing {
public:
    explicit FloatRing(std::size_t capacity) : buf_(capacity, 0.0f) {}

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return buf_.size(); }
    bool empty() const { return size_ == 0; }
    void clear() { head_ = size_ = 0; }

    // i-th sample counted from the oldest.
    float at(std::size_t i) const { return buf_[wrap(head_ + i)]; }

    // A batch at least as large as the capacity replaces everything with its
    // tail; otherwise the overflow is dropped from the front first.
    void push_back(std::span<const float> samples) {
        const std::size_t cap = buf_.size();
        const std::size_t n = samples.size();
        if (n == 0) return;
        if (n >= cap) {
            clear();
            samples = samples.subspan(n - cap);
        } else if (size_ + n > cap) {
            drop_front(size_ + n - cap);
        }
        std::size_t tail = wrap(head_ + size_);
        const std::size_t first = std::min(samples.size(), cap - tail);
        std::copy_n(samples.begin(), first, buf_.begin() + static_cast<std::ptrdiff_t>(tail));
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), buf_.begin());
        size_ += samples.size();
    }

    void push_back(float sample) { push_back(std::span<const float>(&sample, 1)); }

    void drop_front(std::size_t n) {
        n = std::min(n, size_);
        head_ = wrap(head_ + n);
        size_ -= n;
        if (size_ == 0) head_ = 0;
    }

    // Copies the samples [from, from + out.size()) counted from the oldest.
    void copy_out(std::size_t from, std::span<float> out) const {
        std::size_t pos = wrap(head_ + from);
        const std::size_t first = std::min(out.size(), buf_.size() - pos);
        std::copy_n(buf_.begin() + static_cast<std::ptrdiff_t>(pos), first, out.begin());
        std::copy_n(buf_.begin(), out.size() - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    }

    // Moves the out.size() oldest samples into out (out.size() <= size()).
    void pop_front(std::span<float> out) {
        copy_out(0, out);
        drop_front(out.size());
    }

private:
    std::size_t wrap(std::size_t i) const { return i >= buf_.size() ? i - buf_.size() : i; }

    std::vector<float> buf_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace zintu

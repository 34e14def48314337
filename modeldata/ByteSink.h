/*
 * Byte destinations for model file images: write forwards to the subclass's put, into memory or a
 * stdio file, until a put fails.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace torvik {

// Destination of a model file image. Remembers whether every write succeeded.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void write(const void* src, std::size_t n);

    bool ok() const { return ok_; }

protected:
    ByteSink() = default;

    // Returns false when the bytes could not all be stored.
    virtual bool put(const void* src, std::size_t n) = 0;

private:
    bool ok_ = true;
};

class MemorySink final : public ByteSink {
public:
    std::vector<uint8_t> bytes;

private:
    bool put(const void* src, std::size_t n) override;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}

private:
    bool put(const void* src, std::size_t n) override;

    // Not owned: the sink never closes it.
    std::FILE* file_;
};

} // namespace torvik

/*
 * Writes values as little-endian byte images to a ByteSink. value and fixed write one value at a
 * time, array encodes a vector through a fixed stack buffer, elements counts the values handed
 * over, and ok reports the sink's state.
 */
#pragma once

#include "modeldata/ByteSink.h"
#include "modeldata/LittleEndian.h"

#include <array>
#include <cstdint>
#include <vector>

namespace torvik {

// Writes little-endian fields to a ByteSink and counts the values written.
class FieldWriter {
public:
    explicit FieldWriter(ByteSink& sink) : sink_(sink) {}

    uint32_t elements() const { return elements_; }
    bool ok() const { return sink_.ok(); }

    template <typename T>
    void value(T v) {
        uint8_t bytes[sizeof(T)];
        le::store<T>(bytes, v);
        sink_.write(bytes, sizeof(T));
        elements_ += 1;
    }

    template <typename T>
    void array(const std::vector<T>& values) {
        // At most 512 values are encoded per sink write, so the buffer takes 2048 bytes for 4-byte
        // types and 4096 for 8-byte ones. For example, 1300 values go out as 512, 512 and 276.
        constexpr std::size_t chunk = 512;
        uint8_t bytes[chunk * sizeof(T)];
        std::size_t done = 0;
        // Encoding stops once the sink reports failure, but the count below still grows by the
        // vector's full size.
        while (done < values.size() && sink_.ok()) {
            const std::size_t n = values.size() - done < chunk ? values.size() - done : chunk;
            for (std::size_t i = 0; i < n; ++i) le::store<T>(bytes + i * sizeof(T), values[done + i]);
            sink_.write(bytes, n * sizeof(T));
            done += n;
        }
        elements_ += static_cast<uint32_t>(values.size());
    }

    template <typename T, std::size_t N>
    void fixed(const std::array<T, N>& values) {
        for (const auto& v : values) value(v);
    }

private:
    ByteSink& sink_;
    uint32_t elements_ = 0;
};

} // namespace torvik

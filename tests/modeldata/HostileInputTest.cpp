// Truncated, corrupted and oversized input: refused or read partially, never a crash.

#include "HandBuiltImages.h"
#include "ImageBuilder.h"
#include "support/ModelFixtures.h"

#include "modeldata/ModelFileChecks.h"
#include "modeldata/ModelFileF.h"
#include "modeldata/NetworkSet.h"
#include "modeldata/PCAModelFileF.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <type_traits>
#include <unistd.h>

namespace torvik::test {
namespace {

using namespace torvik::fixtures;

// Maps each file type to two inputs: a hand-built image and one produced by the fixture writer.
// Each typed test can then run on both layouts. Only the two specializations below are defined.
template <typename File>
struct Images;
template <>
struct Images<ModelFileF> {
    static HandBuiltImage handBuilt() { return handBuiltStdImage(); }
    static std::vector<uint8_t> fixture() {
        StdFileOptions o;
        o.positions = 3;
        o.netsPerPosition = 2;
        // One operating-point entry of eight values, the entry length that the corruption test
        // later passes to checkStdModelFile.
        o.tables = {opTable({{44100, 1, 2, 3, 4, 5, 6, 7}})};
        return makeStdFile(o).toBytes();
    }
};
template <>
struct Images<PCAModelFileF> {
    static HandBuiltImage handBuilt() { return handBuiltPcaImage(); }
    static std::vector<uint8_t> fixture() {
        PcaFileOptions o;
        o.positions = 3;
        o.netsPerPosition = 2;
        // Ten values per entry, matching the entry length 10 that the corruption test passes to
        // checkPcaModelFile.
        o.tables = {opTable({{44100, 1, 2, 3, 4, 5, 6, 7, 8, 9}})};
        return makePcaFile(o).toBytes();
    }
};

template <typename File>
class HostileInput : public ::testing::Test {};
using FileTypes = ::testing::Types<ModelFileF, PCAModelFileF>;
TYPED_TEST_SUITE(HostileInput, FileTypes);

// Cuts every proper prefix, from 0 bytes up to size − 1. The read must consume no more than the
// prefix and must report itself incomplete. The same object must then read the whole image into
// groups equal to a fresh read, so a failed read leaves nothing behind that spoils the next one.
TYPED_TEST(HostileInput, EveryTruncationIsReportedAndTheObjectStaysUsable) {
    for (const std::vector<uint8_t>& image : {Images<TypeParam>::handBuilt().bytes, Images<TypeParam>::fixture()}) {
        TypeParam complete;
        complete.readFromMemory(image.data(), image.size());
        ASSERT_TRUE(complete.lastReadComplete());

        for (std::size_t size = 0; size < image.size(); ++size) {
            SCOPED_TRACE(size);
            TypeParam file;
            const std::vector<uint8_t> prefix(image.begin(), image.begin() + size);
            EXPECT_LE(file.readFromMemory(prefix.data(), prefix.size()), size);
            EXPECT_FALSE(file.lastReadComplete());
            // Writing out whatever a partial read produced; the result is ignored, and the call
            // only has to return.
            file.toBytes();
            // Reuses the object that just failed, rather than a new one.
            file.readFromMemory(image.data(), image.size());
            EXPECT_TRUE(file.lastReadComplete());
            EXPECT_TRUE(file.groups == complete.groups);
        }
    }
}

// Writes the fixture without its last three bytes. Loading reports failure, but groupCount stays
// 1, so the group begun before the cut is kept, just as a partial read from memory keeps it.
TYPED_TEST(HostileInput, TruncatedFileOnDiskIsReportedLikeMemory) {
    const std::vector<uint8_t> image = Images<TypeParam>::fixture();
    const std::string path = ::testing::TempDir() + "truncated.dat";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(image.data(), 1, image.size() - 3, out);
    std::fclose(out);
    TypeParam file;
    EXPECT_FALSE(file.loadFrom(path));
    EXPECT_FALSE(file.lastReadComplete());
    EXPECT_EQ(file.groupCount(), 1u);
    std::remove(path.c_str());
}

// Overwrites, one at a time, each count word the hand-built image lists with a huge value. Every
// such value asks for far more records than the few hundred bytes of the image can hold. The
// reader must stay within the buffer and report the read as incomplete.
TYPED_TEST(HostileInput, ImpossibleCountsStopTheRead) {
    const HandBuiltImage image = Images<TypeParam>::handBuilt();
    for (const NamedOffset& count : image.counts) {
        for (uint32_t value : {0xFFFFFFFFu, 0x80000000u, 0x10000000u}) {
            SCOPED_TRACE(count.name + " = " + std::to_string(value));
            std::vector<uint8_t> hostile = image.bytes;
            patchU32(hostile, count.offset, value);
            TypeParam file;
            EXPECT_LE(file.readFromMemory(hostile.data(), hostile.size()), hostile.size());
            EXPECT_FALSE(file.lastReadComplete());
        }
    }
}

// Five extra bytes after a complete image: the returned count equals the image's own size, so the
// reader stops at its end and the read still counts as complete.
TYPED_TEST(HostileInput, TrailingBytesAreNotRead) {
    std::vector<uint8_t> image = Images<TypeParam>::fixture();
    const std::size_t size = image.size();
    image.insert(image.end(), {1, 2, 3, 4, 5});
    TypeParam file;
    EXPECT_EQ(file.readFromMemory(image.data(), image.size()), size);
    EXPECT_TRUE(file.lastReadComplete());
}

// A null pointer with a nonzero size gives zero bytes read, no groups and an incomplete read.
TYPED_TEST(HostileInput, NullMemoryReadsNothing) {
    TypeParam file;
    EXPECT_EQ(file.readFromMemory(nullptr, 100), 0u);
    EXPECT_FALSE(file.lastReadComplete());
    EXPECT_EQ(file.groupCount(), 0u);
}

// A pipe cannot seek. It is opened through its /proc path (Linux), holding only the first 16
// fixture bytes, with the write end closed so reads hit end of file. The reader must refuse it: no
// groups, an incomplete read, and close still returns 0.
TYPED_TEST(HostileInput, UnseekableStreamIsRefused) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::vector<uint8_t> image = Images<TypeParam>::fixture();
    // Sixteen bytes fit in the pipe's buffer, so this write returns without any reader.
    ASSERT_EQ(write(fds[1], image.data(), 16), 16);
    close(fds[1]);
    TypeParam file;
    ASSERT_NE(file.openForReading("/proc/self/fd/" + std::to_string(fds[0])), nullptr);
    // Opening the /proc path gave the file object its own descriptor, so the original read end can
    // be closed here.
    close(fds[0]);
    file.readAll();
    EXPECT_EQ(file.close(), 0);
    EXPECT_FALSE(file.lastReadComplete());
    EXPECT_EQ(file.groupCount(), 0u);
}

// Deterministic byte corruption: whatever a damaged file holds, reading,
// checking, building and evaluating stay within bounds.
TYPED_TEST(HostileInput, CorruptedBytesNeverBreakTheReaderOrTheNetworks) {
    const std::vector<uint8_t> image = Images<TypeParam>::fixture();
    // Fixed seed, so every run damages the same bytes; the unsigned arithmetic wraps modulo 2^32.
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    unsigned usable = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> damaged = image;
        // One to four bytes are replaced per trial.
        const int flips = 1 + static_cast<int>(next() % 4);
        // The position uses the bits from 8 upward and the value bits 16 to 23, because the low
        // bits of this kind of generator repeat with short periods.
        for (int f = 0; f < flips; ++f) damaged[(next() >> 8) % damaged.size()] = static_cast<uint8_t>(next() >> 16);
        TypeParam file;
        file.readFromMemory(damaged.data(), damaged.size());
        uint8_t mask[4] = {1, 1, 1, 1};
        // The networks are built and evaluated whatever the check later says. Only when the check
        // passes must the network list be non-empty.
        std::vector<NeuralNet> nets = buildNetworks(file, mask);
        double slots[4] = {};
        const double x[4] = {0.25, -0.5, 0.75, 1.0};
        for (NeuralNet& net : nets) evaluateBipolar(net, x, slots);
        bool ok;
        if constexpr (std::is_same_v<TypeParam, ModelFileF>) ok = checkStdModelFile(file, 8).empty();
        else ok = checkPcaModelFile(file, 10).empty();
        if (ok) {
            ++usable;
            EXPECT_FALSE(nets.empty());
        }
    }
    // At least one of the 3000 damaged files must pass the check; otherwise the non-empty
    // expectation above would never have run.
    EXPECT_GT(usable, 0u);
}

// A hand-built PCA image of one group with 1000 positions, each ten zero words. It must read
// completely into 1000 positions, yet checkPcaModelFile with entry length 13 must still refuse it.
TEST(HostileMinimalRecords, ManyEmptyPositionsReadCompletely) {
    ImageBuilder b;
    // The 1000 here is the position count that the loop below fills.
    b.u32(1).u32(0).u32(0).u32(1000).u32(0);
    for (int p = 0; p < 1000; ++p) b.u32s({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    PCAModelFileF file;
    EXPECT_EQ(file.readFromMemory(b.bytes.data(), b.bytes.size()), b.bytes.size());
    EXPECT_TRUE(file.lastReadComplete());
    EXPECT_EQ(file.groups[0].positions.size(), 1000u);
    EXPECT_NE(checkPcaModelFile(file, 13), "");
}

} // namespace
} // namespace torvik::test

// Writing and reading back: every field survives, files and memory agree.

#include "support/ModelFixtures.h"

#include "modeldata/ModelFileF.h"
#include "modeldata/PCAModelFileF.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace torvik::test {
namespace {

using namespace torvik::fixtures;

// Tests run in parallel processes: each writes under a name of its own.
std::string tempPath(const std::string& name) {
    // Parameterized test names contain '/', which is replaced so each name stays a single file in
    // TempDir. The process id keeps parallel runs apart.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = std::to_string(getpid()) + "_" + test->test_suite_name() + "_" + test->name() + "_";
    for (char& c : unique)
        if (c == '/') c = '_';
    return ::testing::TempDir() + unique + name;
}

struct PcaCase {
    const char* name;
    PcaFileOptions options;
};

// Covers the defaults, more positions and networks, other feature and output sizes, and two tables
// of different lengths.
std::vector<PcaCase> pcaCases() {
    std::vector<PcaCase> cases;
    cases.push_back({"Default", {}});
    PcaFileOptions many;
    many.positions = 5;
    many.netsPerPosition = 3;
    many.weightSeed = 42;
    cases.push_back({"ManyPositionsAndNetworks", many});
    PcaFileOptions wide;
    wide.featureCount = 4;
    wide.outputCount = 6;
    wide.outputMask = {1, 0, 1, 0};
    wide.hidden = 9;
    cases.push_back({"FourFeaturesSixOutputs", wide});
    PcaFileOptions tables;
    tables.positions = 3;
    tables.tables = {opTable({{44100, 1, 2}}), opTable({{48000, 3, 4}, {96000, 5, 6}})};
    cases.push_back({"TablesOfDifferentLengths", tables});
    return cases;
}

void PrintTo(const PcaCase& c, std::ostream* os) { *os << c.name; }

class PcaRoundTrip : public ::testing::TestWithParam<PcaCase> {};

// Writes, reads back and compares the records, then writes again and compares the bytes, so
// reading keeps everything writing needs.
TEST_P(PcaRoundTrip, MemoryImageReadsBackIdentically) {
    PCAModelFileF original = makePcaFile(GetParam().options);
    const std::vector<uint8_t> image = original.toBytes();
    ASSERT_FALSE(image.empty());
    PCAModelFileF copy = parsePca(image);
    ASSERT_TRUE(copy.lastReadComplete());
    ASSERT_EQ(copy.groupCount(), original.groupCount());
    EXPECT_TRUE(copy.groups == original.groups);
    EXPECT_EQ(copy.toBytes(), image);
}

TEST_P(PcaRoundTrip, FileReadsBackIdentically) {
    PCAModelFileF original = makePcaFile(GetParam().options);
    const std::string path = tempPath(std::string("pca-") + GetParam().name + ".dat");
    ASSERT_TRUE(original.saveTo(path));
    PCAModelFileF copy;
    ASSERT_TRUE(copy.loadFrom(path));
    EXPECT_TRUE(copy.groups == original.groups);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PcaRoundTrip, ::testing::ValuesIn(pcaCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct StdCase {
    const char* name;
    StdFileOptions options;
};

// The OtherDimensions case uses 3 inputs, which checkStdModelFile refuses; the round trip still
// works, because reading and writing do not apply the block checks.
std::vector<StdCase> stdCases() {
    std::vector<StdCase> cases;
    cases.push_back({"Default", {}});
    StdFileOptions many;
    many.positions = 27;
    many.netsPerPosition = 2;
    many.weightSeed = 3;
    many.tables = {opTable({{44100, 1, 2, 3, 4, 5, 6, 7}})};
    cases.push_back({"ManyPositionsWithTables", many});
    StdFileOptions odd;
    odd.inputCount = 3;
    odd.outputCount = 5;
    odd.hidden = 1;
    cases.push_back({"OtherDimensions", odd});
    return cases;
}

void PrintTo(const StdCase& c, std::ostream* os) { *os << c.name; }

class StdRoundTrip : public ::testing::TestWithParam<StdCase> {};

TEST_P(StdRoundTrip, MemoryImageReadsBackIdentically) {
    ModelFileF original = makeStdFile(GetParam().options);
    const std::vector<uint8_t> image = original.toBytes();
    ASSERT_FALSE(image.empty());
    ModelFileF copy = parseStd(image);
    ASSERT_TRUE(copy.lastReadComplete());
    EXPECT_TRUE(copy.groups == original.groups);
    EXPECT_EQ(copy.toBytes(), image);
}

TEST_P(StdRoundTrip, FileReadsBackIdentically) {
    ModelFileF original = makeStdFile(GetParam().options);
    const std::string path = tempPath(std::string("std-") + GetParam().name + ".dat");
    ASSERT_TRUE(original.saveTo(path));
    ModelFileF copy;
    ASSERT_TRUE(copy.loadFrom(path));
    EXPECT_TRUE(copy.groups == original.groups);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StdRoundTrip, ::testing::ValuesIn(stdCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Records negative zero, a NaN carrying payload bits, a quiet NaN, the smallest denormal and
// negative infinity. For == to hold with NaNs present, the records must compare them by value
// bits. signbit checks the negative zero separately, because −0.0f == 0.0f.
TEST(ModelFileContent, UnusualFloatBitsSurvive) {
    PCAModelFileF file = makePcaFile({});
    const float quietNaN = std::numeric_limits<float>::quiet_NaN();
    uint32_t payloadBits = 0x7FC01234u;
    float payloadNaN;
    // Builds the NaN from its bits with memcpy; a pointer cast would break aliasing rules.
    std::memcpy(&payloadNaN, &payloadBits, 4);
    PCAModelNet& net = file.groups[0].positions[0].nets[0];
    net.weights[0] = -0.0f;
    net.weights[1] = payloadNaN;
    net.weights[2] = quietNaN;
    net.boxLow[0] = std::numeric_limits<float>::denorm_min();
    file.groups[0].positions[0].projection[0] = -std::numeric_limits<double>::infinity();
    PCAModelFileF copy = parsePca(file.toBytes());
    EXPECT_TRUE(copy.groups == file.groups);
    EXPECT_TRUE(std::signbit(copy.groups[0].positions[0].nets[0].weights[0]));
}

// Four zero bytes mean zero groups. Both readers consume exactly four bytes, report a complete
// read and write the same four bytes back.
TEST(ModelFileContent, NoGroupsIsAFourByteFile) {
    for (bool pca : {false, true}) {
        SCOPED_TRACE(pca);
        const std::vector<uint8_t> image{0, 0, 0, 0};
        PCAModelFileF p;
        ModelFileF s;
        // Runs the same assertions through the shared base-class interface.
        BaseModelFileF& file = pca ? static_cast<BaseModelFileF&>(p) : s;
        EXPECT_EQ(file.readFromMemory(image.data(), image.size()), 4u);
        EXPECT_TRUE(file.lastReadComplete());
        EXPECT_EQ(file.groupCount(), 0u);
        EXPECT_EQ(file.toBytes(), image);
    }
}

TEST(ModelFileContent, ZeroTableLengthLeavesTheTableOut) {
    PcaFileOptions withTable;
    withTable.positions = 3;
    withTable.tables = {{1.0, 2.0}};
    PcaFileOptions withoutTable = withTable;
    withoutTable.tables.clear();

    PCAModelFileF a = makePcaFile(withTable);
    PCAModelFileF b = makePcaFile(withoutTable);
    // Each of 3 positions drops a 2-value double table: 3·2·8 = 48 bytes, so a zero table length
    // writes no table bytes at all.
    EXPECT_EQ(a.toBytes().size() - b.toBytes().size(), 3u * 2u * sizeof(double));

    PCAModelFileF read = parsePca(b.toBytes());
    ASSERT_TRUE(read.lastReadComplete());
    EXPECT_EQ(read.groups[0].tableLength, 0u);
    for (const PCAModelPosition& p : read.groups[0].positions) {
        EXPECT_EQ(p.tableLength, 0u);
        EXPECT_TRUE(p.table.empty());
    }

    ModelFileF s = makeStdFile(2, 1, 2);
    ModelFileF sRead = parseStd(s.toBytes());
    ASSERT_TRUE(sRead.lastReadComplete());
    EXPECT_TRUE(sRead.groups[0].positions[1].table.empty());
}

// A position without networks must still be followed correctly. The fixture value of position 2
// network 1, read back equal to constantOutput(2, 1, 0), shows that the offsets after the empty
// position are right.
TEST(ModelFileContent, PositionWithoutNetworksIsFollowedByTheNext) {
    PCAModelFileF pca = makePcaFile(3, 2, 2, 3);
    pca.groups[0].positions[1].nets.clear();
    PCAModelFileF pcaRead = parsePca(pca.toBytes());
    ASSERT_TRUE(pcaRead.lastReadComplete());
    EXPECT_EQ(pcaRead.groups[0].positions[1].netCount, 0u);
    EXPECT_TRUE(pcaRead.groups == pca.groups);
    EXPECT_EQ(pcaRead.groups[0].positions[2].nets[1].outMin[0], constantOutput(2, 1, 0));

    ModelFileF std = makeStdFile(3, 2, 3);
    std.groups[0].positions[0].nets.clear();
    ModelFileF stdRead = parseStd(std.toBytes());
    ASSERT_TRUE(stdRead.lastReadComplete());
    EXPECT_TRUE(stdRead.groups == std.groups);
}

// Groups after the first, including a duplicate of group 0, are read back in order.
TEST(ModelFileContent, FurtherGroupsAreReadAndKept) {
    PCAModelFileF pca = makePcaFile(2, 1, 2, 3);
    PCAModelFileF other = makePcaFile(4, 2, 3, 5);
    pca.groups.push_back(other.groups[0]);
    pca.groups.push_back(pca.groups[0]);
    PCAModelFileF read = parsePca(pca.toBytes());
    ASSERT_TRUE(read.lastReadComplete());
    EXPECT_EQ(read.groupCount(), 3u);
    EXPECT_TRUE(read.groups == pca.groups);
    EXPECT_EQ(read.groups[1].positions.size(), 4u);
}

// Starts from two groups, then loads a one-group file twice. One group remains, so each read
// replaces the content and repeated loads do not accumulate.
TEST(ModelFileContent, ReadingReplacesThePreviousContent) {
    const std::string path = tempPath("replace.dat");
    PCAModelFileF big = makePcaFile(4, 2, 2, 3);
    big.groups.push_back(big.groups[0]);
    PCAModelFileF small = makePcaFile(1, 1, 2, 3);
    ASSERT_TRUE(small.saveTo(path));

    PCAModelFileF file = parsePca(big.toBytes());
    ASSERT_EQ(file.groupCount(), 2u);
    ASSERT_TRUE(file.loadFrom(path));
    ASSERT_TRUE(file.loadFrom(path));
    EXPECT_EQ(file.groupCount(), 1u);
    EXPECT_TRUE(file.groups == small.groups);
    std::remove(path.c_str());
}

// The writer derives counts from array sizes and ignores the stored count fields. positionCount 99
// becomes 2, netCount follows nets, the mask length becomes 4 + 1 = 5, and layerCount 9 becomes 1.
TEST(ModelFileContent, RecordCountsFollowTheArraysWhenWriting) {
    PCAModelFileF file = makePcaFile(2, 2, 2, 3);
    PCAModelPosition& p = file.groups[0].positions[0];
    p.nets.pop_back();
    p.inputMask.push_back(0);
    p.nets[0].layerSizes = {3};
    p.nets[0].layerCount = 9;
    file.groups[0].positionCount = 99;
    PCAModelFileF read = parsePca(file.toBytes());
    ASSERT_TRUE(read.lastReadComplete());
    EXPECT_EQ(read.groups[0].positionCount, 2u);
    EXPECT_EQ(read.groups[0].positions[0].netCount, 1u);
    EXPECT_EQ(read.groups[0].positions[0].inputMaskLength, 5u);
    EXPECT_EQ(read.groups[0].positions[0].nets[0].layerCount, 1u);
}

struct Breakage {
    const char* name;
    void (*apply)(PCAModelFileF&);
};

void PrintTo(const Breakage& b, std::ostream* os) { *os << b.name; }

class InconsistentContent : public ::testing::TestWithParam<Breakage> {};

// Each case breaks one relation between a count and its arrays. toBytes then returns nothing, and
// writeAll writes zero elements, so the opened file stays empty and no partial file appears.
TEST_P(InconsistentContent, IsNotWritten) {
    PCAModelFileF file = makePcaFile(2, 2, 2, 3, {{1.0, 2.0}});
    GetParam().apply(file);
    EXPECT_TRUE(file.toBytes().empty());

    const std::string path = tempPath("inconsistent.dat");
    ASSERT_NE(file.openForWriting(path), nullptr);
    EXPECT_EQ(file.writeAll(), 0u);
    file.close();
    std::FILE* check = std::fopen(path.c_str(), "rb");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(std::fgetc(check), EOF);
    std::fclose(check);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Pca, InconsistentContent,
    ::testing::Values(
        Breakage{"ShortWeights", [](PCAModelFileF& f) { f.groups[0].positions[1].nets[0].weights.pop_back(); }},
        Breakage{"LongBox", [](PCAModelFileF& f) { f.groups[0].positions[0].nets[1].boxLow.push_back(0); }},
        Breakage{"ShortOutRange", [](PCAModelFileF& f) { f.groups[0].positions[0].nets[0].outMax.pop_back(); }},
        Breakage{"HiddenSlopes", [](PCAModelFileF& f) { f.groups[0].positions[0].nets[0].hiddenSteepness.clear(); }},
        Breakage{"OutputSlopes",
                 [](PCAModelFileF& f) { f.groups[0].positions[0].nets[0].outputSteepness.push_back(1); }},
        Breakage{"Projection", [](PCAModelFileF& f) { f.groups[0].positions[0].projection.pop_back(); }},
        Breakage{"SecondMatrix", [](PCAModelFileF& f) { f.groups[0].positions[0].secondWidth = 2; }},
        Breakage{"Table", [](PCAModelFileF& f) { f.groups[0].positions[1].table.push_back(3.0); }},
        Breakage{"FeatureCount", [](PCAModelFileF& f) { f.groups[0].positions[0].featureCount = 3; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A group input count that disagrees with its networks, and two hidden layers, both stop the std
// writer too.
TEST(StdInconsistentContent, IsNotWritten) {
    ModelFileF file = makeStdFile(1, 1, 3);
    file.groups[0].inputCount = 3;
    EXPECT_TRUE(file.toBytes().empty());
    file = makeStdFile(1, 1, 3);
    file.groups[0].positions[0].nets[0].layerSizes = {3, 3};
    EXPECT_TRUE(file.toBytes().empty());
}

// Each failure is signalled by 0, nullptr or false. The failed loadFrom also clears the groups the
// file was built with and marks the read incomplete.
TEST(ModelFileStreams, FailuresAreReportedNotThrown) {
    PCAModelFileF file = makePcaFile({});
    EXPECT_EQ(file.writeAll(), 0u) << "no stream open";
    EXPECT_EQ(file.close(), 0) << "nothing to close";
    EXPECT_EQ(file.openForReading(tempPath("does/not/exist.dat")), nullptr);
    EXPECT_FALSE(file.saveTo(tempPath("no-such-dir/x.dat")));
    EXPECT_FALSE(file.loadFrom(tempPath("no-such-file.dat")));
    EXPECT_FALSE(file.lastReadComplete());
    EXPECT_EQ(file.groupCount(), 0u);
}

// /dev/full opens but every write fails, so saveTo must report failure even though opening
// succeeded.
TEST(ModelFileStreams, WriteErrorsMakeSaveFail) {
    std::FILE* probe = std::fopen("/dev/full", "wb");
    if (probe == nullptr) GTEST_SKIP() << "/dev/full not available";
    std::fclose(probe);
    PCAModelFileF file = makePcaFile(20, 2, 4, 8);
    EXPECT_FALSE(file.saveTo("/dev/full"));
}

// Four junk bytes precede the image, and the caller seeks past them on the returned stream.
// readAll reads from there, not from the start of the file.
TEST(ModelFileStreams, ReadingStartsAtTheCurrentPosition) {
    ModelFileF original = makeStdFile(2, 1, 2);
    const std::vector<uint8_t> image = original.toBytes();
    const std::string path = tempPath("offset.dat");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("junk", out);
    std::fwrite(image.data(), 1, image.size(), out);
    std::fclose(out);

    ModelFileF file;
    std::FILE* in = file.openForReading(path);
    ASSERT_NE(in, nullptr);
    std::fseek(in, 4, SEEK_SET);
    file.readAll();
    file.close();
    EXPECT_TRUE(file.lastReadComplete());
    EXPECT_TRUE(file.groups == original.groups);
    std::remove(path.c_str());
}

TEST(ModelFileStreams, MovingTransfersTheOpenStream) {
    const std::string path = tempPath("move.dat");
    ModelFileF original = makeStdFile(1, 1, 2);
    ASSERT_TRUE(original.saveTo(path));
    ModelFileF first;
    ASSERT_NE(first.openForReading(path), nullptr);
    ModelFileF second = std::move(first);
    // The moved-from object has no stream left, so close returns 0 as when nothing is open.
    EXPECT_EQ(first.close(), 0);
    second.readAll();
    EXPECT_EQ(second.close(), 0);
    EXPECT_TRUE(second.groups == original.groups);
    std::remove(path.c_str());
}

// New nets hold zero hidden neurons, so the weight formula gives only the output biases: (2+1)·0 +
// (0+1)·3 = 3 for the std net and (3+1)·0 + (0+1)·4 = 4 for the PCA net. With no hidden neurons
// the PCA net has no hidden slopes, while the std net's single hidden slope defaults to 0.5.
TEST(ModelFileRecords, NewRecordsHaveTheirCreatedShape) {
    const ModelNet s(2, 3);
    EXPECT_EQ(s.boxLow.size(), 2u);
    EXPECT_EQ(s.outMax.size(), 3u);
    EXPECT_EQ(s.hiddenSteepness, 0.5f);
    EXPECT_EQ(s.layerSizes, (std::vector<uint32_t>{0}));
    EXPECT_EQ(s.weights.size(), 3u);

    const PCAModelNet p(3, 4);
    EXPECT_EQ(p.inMin.size(), 3u);
    EXPECT_EQ(p.outMin.size(), 4u);
    EXPECT_TRUE(p.hiddenSteepness.empty());
    EXPECT_EQ(p.outputSteepness.size(), 4u);
    EXPECT_EQ(p.weights.size(), 4u);
}

} // namespace
} // namespace torvik::test

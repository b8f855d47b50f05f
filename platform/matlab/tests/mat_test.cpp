/*
 * Exercises the MAT-file calls from matOpen to matClose along two routes. In the first, arrays
 * built in memory go through writeArrays, come back through readArrays and are compared one by
 * one. In the second, header and streamedMatrix assemble files byte by byte, and compressedCopy
 * repacks them, so the reader also meets big-endian, compressed, appended and damaged input that
 * the writer does not produce here. Each test works in its own TempDir and must destroy the arrays
 * it creates or reads. Error text comes from one call without a file handle, so it is fetched
 * before further library calls can change it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mat_fixtures.h"
#include "matlab/mat.h"

namespace {

using namespace korvant::mattest;

// Each array must already carry its name, since matPutArray takes no separate one. The arrays stay
// with the caller, who still has to destroy them. A failed ASSERT leaves only this function, which
// has to return void for that, so the calling test goes on.
void writeArrays(const std::string& path, const std::vector<mxArray*>& arrays) {
    MATFile* f = matOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << matGetErrorMessage();
    for (mxArray* a : arrays)
        ASSERT_EQ(matPutArray(f, a), 0) << mxGetName(a) << ": " << matGetErrorMessage();
    ASSERT_EQ(matClose(f), 0) << matGetErrorMessage();
}

// Every variable in file order; error receives why the reading stopped.
std::vector<mxArray*> readArrays(const std::string& path, std::string* error = nullptr) {
    // The caller owns the returned arrays and releases them with destroyAll. What was read before
    // a failure is still returned, so a damaged file can give both arrays and an error.
    std::vector<mxArray*> out;
    MATFile* f = matOpen(path.c_str(), "r");
    if (f == nullptr) {
        if (error != nullptr)
            *error = matGetErrorMessage();
        return out;
    }
    // A null ends the loop both at the end of the file and at an unreadable variable; only the
    // message or the number of arrays tells the two apart.
    while (mxArray* a = matGetNextArray(f))
        out.push_back(a);
    if (error != nullptr)
        *error = matGetErrorMessage();
    matClose(f);
    return out;
}

// Clearing the vector drops the dangling pointers, so a second call on it does nothing.
void destroyAll(std::vector<mxArray*>& arrays) {
    for (mxArray* a : arrays)
        mxDestroyArray(a);
    arrays.clear();
}

TEST(MatFile, EveryClassRoundTripsWithNameShapeAndValues) {
    TempDir dir;
    std::vector<mxArray*> written = arraysOfEveryClass();
    writeArrays(dir.file("all.mat"), written);
    std::string error;
    std::vector<mxArray*> read = readArrays(dir.file("all.mat"), &error);
    // This has to stop the test on a mismatch, because the loop uses one index for both vectors.
    // Pairing by index also checks that the file keeps the order of writing.
    ASSERT_EQ(read.size(), written.size()) << error;
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_STREQ(mxGetName(read[i]), mxGetName(written[i]));
        expectSameArray(written[i], read[i], mxGetName(written[i]));
    }
    destroyAll(written);
    destroyAll(read);
}

TEST(MatFile, HeadersGiveClassShapeAndFieldsWithoutMovingNamedReads) {
    TempDir dir;
    std::vector<mxArray*> written = arraysOfEveryClass();
    writeArrays(dir.file("h.mat"), written);
    MATFile* f = matOpen(dir.file("h.mat").c_str(), "r");
    ASSERT_NE(f, nullptr);

    // A header read by sequence uses up its variable: "d" is passed here, so the next sequential
    // read further down must give "dc".
    mxArray* first = matGetNextArrayHeader(f);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(mxGetName(first), "d");
    EXPECT_TRUE(mxIsDouble(first));
    EXPECT_EQ(mxGetM(first), 2u);
    EXPECT_EQ(mxGetN(first), 3u);
    mxDestroyArray(first);

    // Reading by name does not move the sequence.
    mxArray* st = matGetArrayHeader(f, "st");
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(mxIsStruct(st));
    EXPECT_EQ(mxGetN(st), 2u);
    // Field numbers count from zero, so 2 means the third field. A header therefore carries the
    // field names even though no values are asked of it.
    EXPECT_EQ(mxGetFieldNumber(st, "Inner"), 2);
    mxDestroyArray(st);
    mxArray* u8 = matGetArray(f, "u8");
    ASSERT_NE(u8, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(mxGetData(u8))[2], 255);
    mxDestroyArray(u8);

    mxArray* second = matGetNextArray(f);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(mxGetName(second), "dc");
    mxDestroyArray(second);

    // A failed lookup by name returns null and puts the wanted name in the message.
    EXPECT_EQ(matGetArray(f, "missing"), nullptr);
    EXPECT_NE(std::string(matGetErrorMessage()).find("missing"), std::string::npos);
    matClose(f);
    destroyAll(written);
}

// One array can be stored under several names because matPutVariable takes the name as an
// argument. The array itself stays unnamed, which is why the later matPutArray call on it has to
// fail.
TEST(MatFile, PutVariableReplacesAndRejectsBadNames) {
    TempDir dir;
    const std::string path = dir.file("p.mat");
    MATFile* f = matOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    mxArray* one = mxCreateDoubleScalar(1);
    mxArray* two = mxCreateDoubleScalar(2);
    EXPECT_EQ(matPutVariable(f, "x", one), 0);
    EXPECT_EQ(matPutVariable(f, "y", one), 0);
    EXPECT_EQ(matPutVariable(f, "x", two), 0) << matGetErrorMessage();
    EXPECT_NE(matPutArray(f, one), 0); // no name
    for (const char* bad : {"", "1abc", "a-b", "has space"})
        EXPECT_NE(matPutVariable(f, bad, one), 0) << bad;
    EXPECT_NE(std::string(matGetErrorMessage()).find("not a valid variable name"),
              std::string::npos);
    // Replacing a variable removes the old entry and puts the new one at the end: x, y and then x
    // again leaves y, x. A count of 2 also shows that the refused names left nothing behind.
    int count = 0;
    char** names = matGetDir(f, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(names[0], "y");
    EXPECT_STREQ(names[1], "x");
    // One mxFree releases the whole list; the single names must not be freed.
    mxFree(names);
    ASSERT_EQ(matClose(f), 0) << matGetErrorMessage();

    std::vector<mxArray*> read = readArrays(path);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_STREQ(mxGetName(read[1]), "x");
    EXPECT_EQ(mxGetScalar(read[1]), 2.0);
    destroyAll(read);
    mxDestroyArray(one);
    mxDestroyArray(two);
}

TEST(MatFile, WrittenFileAppearsOnlyAtClose) {
    TempDir dir;
    const std::string path = dir.file("w.mat");
    mxArray* old = named(mxCreateString("old"), "v");
    writeArrays(path, {old});
    // The old file is kept as raw bytes, so the later comparison catches any change to it and not
    // just a changed value.
    const std::vector<uint8_t> before = readAll(path);

    MATFile* f = matOpen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    mxArray* fresh = mxCreateString("new");
    ASSERT_EQ(matPutVariable(f, "v", fresh), 0);
    EXPECT_EQ(readAll(path), before); // still the old file while writing
    ASSERT_EQ(matClose(f), 0);
    std::vector<mxArray*> read = readArrays(path);
    ASSERT_EQ(read.size(), 1u);
    // Three characters and the terminating zero fill this buffer exactly.
    char text[4];
    mxGetString(read[0], text, sizeof text);
    EXPECT_STREQ(text, "new");
    destroyAll(read);
    // Nothing but the file is left in the folder.
    size_t entries = 0;
    // A working file left behind by the writer would show up here as a second entry.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
    mxDestroyArray(old);
    mxDestroyArray(fresh);
}

// The final order follows from the steps: a, b becomes a, b, c after the append, then b, c, a
// because a replaced variable moves to the end, and c, a once b is deleted.
TEST(MatFile, UpdateAppendsReplacesAndDeletes) {
    TempDir dir;
    const std::string path = dir.file("u.mat");
    mxArray* a = named(mxCreateDoubleScalar(1), "a");
    mxArray* b = named(mxCreateDoubleScalar(2), "b");
    writeArrays(path, {a, b});

    MATFile* f = matOpen(path.c_str(), "u");
    ASSERT_NE(f, nullptr) << matGetErrorMessage();
    mxArray* c = mxCreateString("c");
    EXPECT_EQ(matPutVariable(f, "c", c), 0) << matGetErrorMessage();
    mxArray* a2 = mxCreateDoubleScalar(10);
    EXPECT_EQ(matPutVariable(f, "a", a2), 0) << matGetErrorMessage();
    EXPECT_EQ(matDeleteVariable(f, "b"), 0) << matGetErrorMessage();
    // Deleting a name that is no longer there is an error, even within the same session.
    EXPECT_NE(matDeleteVariable(f, "b"), 0);
    mxArray* readA = matGetArray(f, "a"); // reads see the writes
    ASSERT_NE(readA, nullptr) << matGetErrorMessage();
    EXPECT_EQ(mxGetScalar(readA), 10.0);
    mxDestroyArray(readA);
    ASSERT_EQ(matClose(f), 0) << matGetErrorMessage();

    std::vector<mxArray*> read = readArrays(path);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_STREQ(mxGetName(read[0]), "c");
    EXPECT_STREQ(mxGetName(read[1]), "a");
    destroyAll(read);
    for (mxArray* x : {a, b, c, a2})
        mxDestroyArray(x);
}

TEST(MatFile, ModesAndMissingFilesAreRefused) {
    TempDir dir;
    EXPECT_EQ(matOpen(dir.file("none.mat").c_str(), "r"), nullptr);
    EXPECT_NE(std::string(matGetErrorMessage()).find("none.mat"), std::string::npos);
    // Update mode needs an existing file and does not create one.
    EXPECT_EQ(matOpen(dir.file("none.mat").c_str(), "u"), nullptr);
    // A missing folder has to be reported at opening, before a caller has spent work on putting
    // variables.
    EXPECT_EQ(matOpen(dir.file("no/such/dir/x.mat").c_str(), "w"), nullptr);
    EXPECT_EQ(matOpen(dir.file("x.mat").c_str(), "w7.3"), nullptr);
    EXPECT_EQ(matOpen(nullptr, "r"), nullptr);
    EXPECT_EQ(matOpen(dir.path().c_str(), "r"), nullptr); // a folder

    mxArray* a = named(mxCreateDoubleScalar(1), "a");
    writeArrays(dir.file("r.mat"), {a});
    MATFile* f = matOpen(dir.file("r.mat").c_str(), "r");
    ASSERT_NE(f, nullptr);
    // A handle opened for reading refuses both kinds of change, although the array is named and
    // the variable exists.
    EXPECT_NE(matPutArray(f, a), 0);
    EXPECT_NE(matDeleteVariable(f, "a"), 0);
    matClose(f);
    mxDestroyArray(a);
}

// ------------------------------------------------------------ raw files

void put32(std::vector<uint8_t>& out, uint32_t v, bool big = false) {
    // Shifting the value makes the result independent of the host's byte order: 0x01020304 is
    // written as 04 03 02 01, or as 01 02 03 04 when big is set.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// The header is always 128 bytes, with its text padded by spaces. The last four bytes hold the
// version 0x0100 and the characters MI as two 16-bit numbers in the file's own byte order, so a
// little-endian file ends in 00 01 'I' 'M'. The reader needs them to know whether to swap bytes.
std::vector<uint8_t> header(bool big = false) {
    std::vector<uint8_t> h(128, ' ');
    const char text[] = "MATLAB 5.0 MAT-file, written by a test";
    std::memcpy(h.data(), text, sizeof text - 1);
    std::fill(h.begin() + 116, h.begin() + 124, 0);
    h[124] = big ? 0x01 : 0x00;
    h[125] = big ? 0x00 : 0x01;
    h[126] = big ? 'M' : 'I';
    h[127] = big ? 'I' : 'M';
    return h;
}

// A double matrix element as the capture streaming writes it: the 48-byte
// matrix header, the padded name, the data tag and the data.
std::vector<uint8_t> streamedMatrix(const std::string& name, uint32_t rows,
                                    const std::vector<double>& values, bool big = false) {
    // The number of values must be a multiple of rows, and rows must not be zero. Values run down
    // the columns: six values in 2 rows give 3 columns, the first holding values 1 and 2.
    const uint32_t cols = static_cast<uint32_t>(values.size() / rows);
    // Names are padded to a multiple of eight bytes: "a" takes 8, "rt_data" takes 8 and
    // "rt_data_1" takes 16. The name's tag still holds the unpadded length.
    const uint32_t paddedName = (static_cast<uint32_t>(name.size()) + 7) & ~7u;
    const uint32_t dataBytes = static_cast<uint32_t>(values.size() * 8);
    std::vector<uint8_t> e;
    put32(e, 14, big);
    // The size leaves out the element's own 8-byte tag. For "rt_data" with six values it is 40 + 8
    // + 8 + 48 = 104. The malformed cases patch fixed offsets of this layout: the size at byte 4,
    // the class at 16 and the rows at 32.
    put32(e, 48 - 8 + paddedName + 8 + dataBytes, big);
    put32(e, 6, big);
    put32(e, 8, big);
    put32(e, 6, big);
    put32(e, 0, big);
    put32(e, 5, big);
    put32(e, 8, big);
    put32(e, rows, big);
    put32(e, cols, big);
    put32(e, 1, big);
    put32(e, static_cast<uint32_t>(name.size()), big);
    for (size_t i = 0; i < paddedName; ++i)
        e.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    put32(e, 9, big);
    put32(e, dataBytes, big);
    for (double v : values) {
        uint64_t bits;
        // Copying the bits into an integer lets the shifts below choose the byte order, as put32
        // does.
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            e.push_back(static_cast<uint8_t>(big ? bits >> (56 - 8 * i) : bits >> (8 * i)));
    }
    return e;
}

TEST(MatFile, StreamedCaptureChunksAppendedBehindAWrittenFileAreRead) {
    TempDir dir;
    const std::string path = dir.file("capture.mat");
    const char* fields[1] = {"step_size"};
    mxArray* info = mxCreateStructMatrix(1, 1, 1, fields);
    // The struct takes over the scalar, so destroying info at the end releases both.
    mxSetField(info, 0, "step_size", mxCreateDoubleScalar(0.001));
    writeArrays(path, {named(info, "experiment_info")});
    std::vector<uint8_t> bytes = readAll(path);
    // The chunks go straight behind the closed file with no change to its header, so the reader
    // has to find variables by walking the elements to the end of the file.
    for (uint8_t b : streamedMatrix("rt_data", 2, {1, 2, 3, 4, 5, 6}))
        bytes.push_back(b);
    for (uint8_t b : streamedMatrix("rt_data_1", 2, {7, 8}))
        bytes.push_back(b);
    writeAll(path, bytes);

    MATFile* f = matOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << matGetErrorMessage();
    mxArray* first = matGetNextArray(f);
    ASSERT_NE(first, nullptr) << matGetErrorMessage();
    EXPECT_STREQ(mxGetName(first), "experiment_info");
    mxArray* chunk = matGetNextArrayHeader(f);
    ASSERT_NE(chunk, nullptr) << matGetErrorMessage();
    EXPECT_STREQ(mxGetName(chunk), "rt_data");
    EXPECT_EQ(mxGetM(chunk), 2u);
    EXPECT_EQ(mxGetN(chunk), 3u);
    // The later chunk is fetched before the earlier one, so reading by name must be able to go
    // back in the file.
    mxArray* second = matGetArray(f, "rt_data_1");
    ASSERT_NE(second, nullptr) << matGetErrorMessage();
    EXPECT_EQ(mxGetPr(second)[1], 8.0);
    mxArray* data = matGetArray(f, "rt_data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(mxGetPr(data)[5], 6.0);
    for (mxArray* a : {first, chunk, second, data})
        mxDestroyArray(a);
    matClose(f);
    mxDestroyArray(info);
}

TEST(MatFile, BigEndianFilesAreRead) {
    TempDir dir;
    // Header and element must use the same byte order, since the marker in the header decides how
    // all that follows is read.
    std::vector<uint8_t> bytes = header(true);
    for (uint8_t b : streamedMatrix("big", 1, {1.5, -2}, true))
        bytes.push_back(b);
    writeAll(dir.file("big.mat"), bytes);
    std::vector<mxArray*> read = readArrays(dir.file("big.mat"));
    ASSERT_EQ(read.size(), 1u) << matGetErrorMessage();
    EXPECT_STREQ(mxGetName(read[0]), "big");
    EXPECT_EQ(mxGetPr(read[0])[0], 1.5);
    EXPECT_EQ(mxGetPr(read[0])[1], -2.0);
    destroyAll(read);
}

// Each top-level element of a file made here, compressed as MATLAB's level-7
// files hold them.
std::vector<uint8_t> compressedCopy(const std::vector<uint8_t>& file) {
    // The 128-byte header stays uncompressed. Each element is then packed together with its own
    // tag and wrapped in a new tag of type 15, without padding after it.
    std::vector<uint8_t> out(file.begin(), file.begin() + 128);
    size_t pos = 128;
    while (pos + 8 <= file.size()) {
        uint32_t size;
        // The size is read in the host's order, and put32 writes the new tags little-endian, so
        // the input must be a little-endian file on a little-endian host. Each element must also
        // be whole, because size + 8 bytes are read from its start.
        std::memcpy(&size, &file[pos + 4], 4);
        // compressBound gives the largest possible result. compress2 then sets packedSize to the
        // real length, and only that many bytes are copied to the output.
        uLongf packedSize = compressBound(size + 8);
        std::vector<uint8_t> packed(packedSize);
        compress2(packed.data(), &packedSize, &file[pos], size + 8, 6);
        put32(out, 15);
        put32(out, static_cast<uint32_t>(packedSize));
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
        pos += 8 + size;
    }
    return out;
}

TEST(MatFile, CompressedVariablesAreRead) {
    TempDir dir;
    std::vector<mxArray*> written = arraysOfEveryClass();
    writeArrays(dir.file("plain.mat"), written);
    writeAll(dir.file("packed.mat"), compressedCopy(readAll(dir.file("plain.mat"))));
    std::vector<mxArray*> read = readArrays(dir.file("packed.mat"));
    ASSERT_EQ(read.size(), written.size()) << matGetErrorMessage();
    for (size_t i = 0; i < read.size(); ++i)
        expectSameArray(written[i], read[i], mxGetName(written[i]));
    destroyAll(read);
    destroyAll(written);
}

// One damaged file and what reading it must give. The reader is expected to return the variables
// in front of the damage and then stop with an error that holds both message and the file's path.
struct MalformedCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message; // part of the error text
    size_t readable;     // variables that still come back
};

std::vector<MalformedCase> malformedCases() {
    std::vector<MalformedCase> cases;
    cases.push_back({"empty file", {}, "not a MAT-file", 0});
    cases.push_back({"text file", std::vector<uint8_t>(200, 'x'), "not a MAT-file", 0});
    std::vector<uint8_t> v73 = header();
    // Changes the version from 0x0100 to 0x0200, which must be refused by name at opening and not
    // parsed as the older layout.
    v73[124] = 0x00;
    v73[125] = 0x02;
    cases.push_back({"version 7.3", v73, "7.3", 0});

    const std::vector<uint8_t> good = streamedMatrix("a", 1, {1, 2});
    // An intact variable goes in front of the damaged one, so a count of 1 proves that the error
    // comes from the damaged element and does not cost the good one.
    auto withElement = [&](std::vector<uint8_t> element) {
        std::vector<uint8_t> file = header();
        file.insert(file.end(), good.begin(), good.end());
        file.insert(file.end(), element.begin(), element.end());
        return file;
    };
    std::vector<uint8_t> tooLong = good;
    // Overwrites the two low bytes of the size, turning 72 into 65535, far more than the file
    // holds.
    tooLong[4] = 0xFF;
    tooLong[5] = 0xFF;
    cases.push_back({"size beyond the file", withElement(tooLong), "claims", 1});
    std::vector<uint8_t> negative = good;
    // All four bytes of the row count become 0xFF, which is -1 as a signed 32-bit number.
    negative[32] = 0xFF;
    negative[33] = 0xFF;
    negative[34] = 0xFF;
    negative[35] = 0xFF;
    cases.push_back({"negative dimension", withElement(negative), "negative dimension", 1});
    std::vector<uint8_t> moreRows = good;
    // The matrix now claims 9 by 2, or 18 elements, while its data still holds 2.
    moreRows[32] = 9;
    cases.push_back({"dimensions larger than the data", withElement(moreRows), "elements", 1});
    std::vector<uint8_t> badClass = good;
    badClass[16] = 40;
    cases.push_back({"unknown class", withElement(badClass), "class", 1});
    std::vector<uint8_t> cut = withElement(good);
    // The last five bytes of the second variable's data are gone, so its unchanged size reaches
    // past the end of the file.
    cut.erase(cut.end() - 5, cut.end());
    cases.push_back({"cut off", cut, "claims", 1});
    std::vector<uint8_t> wrongType = good;
    wrongType[0] = 3;
    cases.push_back({"foreign element", withElement(wrongType), "top level", 1});
    // Holds just the one good variable, so nothing can be read once its stream is damaged. XOR
    // with 0xFF is sure to change a byte. The third byte from the end lies in zlib's closing
    // four-byte checksum, the ninth in front of it.
    std::vector<uint8_t> packed = compressedCopy(withElement({}));
    packed[packed.size() - 3] ^= 0xFF;
    packed[packed.size() - 9] ^= 0xFF;
    cases.push_back({"damaged compression", packed, "compress", 0});
    return cases;
}

TEST(MatFile, MalformedFilesGiveErrorsNamingTheProblem) {
    TempDir dir;
    for (const MalformedCase& c : malformedCases()) {
        const std::string path = dir.file("bad.mat");
        writeAll(path, c.bytes);
        std::string error;
        std::vector<mxArray*> read = readArrays(path, &error);
        EXPECT_EQ(read.size(), c.readable) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
        destroyAll(read);
        // Updating a damaged file would bury what is appended.
        EXPECT_EQ(matOpen(path.c_str(), "u"), nullptr) << c.what;
    }
}

// Goes through the directory, the headers by name and the full arrays in sequence, so that damage
// meets each of these paths. Nothing is asserted: a refusal to open or an early end is a fine
// outcome for a damaged file.
void readEverything(const std::string& path) {
    MATFile* f = matOpen(path.c_str(), "r");
    if (f == nullptr)
        return;
    // Starting from zero keeps the loop from running when no directory can be read.
    int count = 0;
    char** names = matGetDir(f, &count);
    for (int i = 0; i < count; ++i)
        mxDestroyArray(matGetArrayHeader(f, names[i]));
    mxFree(names);
    // The directory and the reads by name have not moved the sequence, so this starts at the first
    // variable.
    while (mxArray* a = matGetNextArray(f))
        mxDestroyArray(a);
    matClose(f);
}

TEST(MatFile, TruncatedAndCorruptedFilesNeverCrash) {
    TempDir dir;
    std::vector<mxArray*> written = arraysOfEveryClass();
    writeArrays(dir.file("plain.mat"), written);
    destroyAll(written);
    const std::vector<uint8_t> plain = readAll(dir.file("plain.mat"));
    const std::vector<uint8_t> packed = compressedCopy(plain);
    const std::string path = dir.file("fuzz.mat");
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (const std::vector<uint8_t>* original : {&plain, &packed}) {
        // The step grows with the length: up to 16 bytes every length is tried, at 160 the step is
        // 11. Short files, where the header is cut, are covered densely without making long ones
        // slow.
        for (size_t length = 0; length < original->size(); length += 1 + length / 16) {
            writeAll(path, std::vector<uint8_t>(original->begin(),
                                                original->begin() + static_cast<long>(length)));
            readEverything(path);
        }
        std::uniform_int_distribution<size_t> where(0, original->size() - 1);
        // The range is drawn as int because the standard distribution does not accept 8-bit types.
        std::uniform_int_distribution<int> value(0, 255);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> damaged = *original;
            // One to four bytes are overwritten. The same place or the old value can be drawn, so
            // a round may change fewer.
            const int flips = 1 + round % 4;
            for (int i = 0; i < flips; ++i)
                damaged[where(random)] = static_cast<uint8_t>(value(random));
            writeAll(path, damaged);
            readEverything(path);
        }
    }
}

TEST(MatFile, UnsupportedClassesAreSkippedWithAMessage) {
    TempDir dir;
    // A sparse 1x1 matrix holding 5, between two doubles.
    std::vector<uint8_t> sparse;
    put32(sparse, 14);
    // The 80 bytes after the tag are 16 for the flags, 16 for the dimensions, 8 for the name, 8
    // for ir, 16 for jc and 16 for the value. A wrong sum would make the reader miss the start of
    // "b".
    put32(sparse, 80);
    put32(sparse, 6);
    put32(sparse, 8);
    put32(sparse, 5);
    put32(sparse, 1);
    put32(sparse, 5);
    put32(sparse, 8);
    put32(sparse, 1);
    put32(sparse, 1);
    // Small element form: the upper half of the word is the byte count and the lower half the
    // type, with up to four data bytes following directly. Here that is one byte of type 1, and
    // for ir below four bytes of type 5.
    put32(sparse, 0x00010001);
    put32(sparse, 's');
    put32(sparse, 0x00040005);
    put32(sparse, 0); // ir
    put32(sparse, 5);
    put32(sparse, 8);
    put32(sparse, 0);
    put32(sparse, 1); // jc
    put32(sparse, 9);
    put32(sparse, 8);
    const double five = 5;
    uint64_t bits;
    std::memcpy(&bits, &five, 8);
    // The low word goes first, so the value's eight bytes are little-endian like the rest of the
    // file.
    put32(sparse, static_cast<uint32_t>(bits));
    put32(sparse, static_cast<uint32_t>(bits >> 32));
    std::vector<uint8_t> file = header();
    for (uint8_t b : streamedMatrix("a", 1, {1}))
        file.push_back(b);
    file.insert(file.end(), sparse.begin(), sparse.end());
    for (uint8_t b : streamedMatrix("b", 1, {2}))
        file.push_back(b);
    writeAll(dir.file("sparse.mat"), file);

    MATFile* f = matOpen(dir.file("sparse.mat").c_str(), "r");
    ASSERT_NE(f, nullptr) << matGetErrorMessage();
    int count = 0;
    char** names = matGetDir(f, &count);
    // The directory lists the sparse variable too, although its values cannot be read.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(names[1], "s");
    mxFree(names);
    mxArray* a = matGetNextArray(f);
    // The second read passes over "s" and returns "b", yet leaves a message about the skipped
    // variable. A message alone therefore does not mean that the call failed.
    mxArray* b = matGetNextArray(f);
    ASSERT_NE(b, nullptr) << matGetErrorMessage();
    EXPECT_STREQ(mxGetName(b), "b");
    EXPECT_NE(std::string(matGetErrorMessage()).find("variable s skipped"), std::string::npos);
    // Asked for by name, the unsupported variable gives null, since there is no next one to move
    // on to.
    EXPECT_EQ(matGetArray(f, "s"), nullptr);
    mxDestroyArray(a);
    mxDestroyArray(b);
    matClose(f);
}

} // namespace

namespace {

TEST(MatFile, EmptyAndLongNamedArraysRoundTrip) {
    TempDir dir;
    const char* fields[1] = {"a_field_name_of_forty_characters_xxxxxxx"};
    const mwSize none[2] = {0, 0};
    // Arrays without elements must still keep their shape, class and field names, such as 0 by 3
    // for int8 or 1 by 0 for the characters. The temporary vector of dimensions lives until the
    // end of this statement, long enough for the call that reads it.
    std::vector<mxArray*> written = {
        named(mxCreateStructArray(2, none, 1, fields), "emptyStructWithField"),
        named(mxCreateStructMatrix(1, 1, 0, nullptr), "structWithoutFields"),
        named(mxCreateCellMatrix(0, 0), "emptyCell"),
        named(mxCreateCharArray(2, std::vector<mwSize>{1, 0}.data()), "rowOfNoChars"),
        named(mxCreateNumericMatrix(0, 3, mxINT8_CLASS, mxREAL), "noRowsOfInt8"),
        named(mxCreateStructMatrix(1, 1, 1, fields),
              "a_variable_name_of_sixty_three_characters_xxxxxxxxxxxxxxxxxxxxx"),
    };
    // Fills the one field of the last struct, so the long field name is also tested with a value
    // behind it.
    mxSetField(written.back(), 0, fields[0], mxCreateDoubleScalar(4));
    writeArrays(dir.file("edge.mat"), written);
    std::string error;
    std::vector<mxArray*> read = readArrays(dir.file("edge.mat"), &error);
    ASSERT_EQ(read.size(), written.size()) << error;
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_STREQ(mxGetName(read[i]), mxGetName(written[i]));
        expectSameArray(written[i], read[i], mxGetName(written[i]));
    }
    destroyAll(read);
    destroyAll(written);
}

} // namespace

/*
 * Pins down what callers may rely on from the mxArray functions: shapes and element access, text
 * conversion, struct and cell contents, names and ownership. Each test builds its arrays, checks
 * them and destroys them. Values put into a struct or cell belong to it, so only the outermost
 * array is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "matlab/matrix.h"

namespace {

TEST(MxArray, NumericArraysAreZeroedColumnMajorWithShape) {
    const mwSize dims[3] = {2, 3, 4};
    mxArray* a = mxCreateNumericArray(3, dims, mxINT16_CLASS, mxREAL);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mxGetNumberOfDimensions(a), 3u);
    EXPECT_EQ(mxGetM(a), 2u);
    // Three dimensions seen as a matrix: 3 * 4 = 12 columns, and 2 * 12 gives the 24 elements
    // below.
    EXPECT_EQ(mxGetN(a), 12u); // every dimension after the first
    EXPECT_EQ(mxGetNumberOfElements(a), 24u);
    EXPECT_EQ(mxGetElementSize(a), 2u);
    EXPECT_TRUE(mxIsInt16(a));
    EXPECT_TRUE(mxIsNumeric(a));
    EXPECT_FALSE(mxIsComplex(a));
    EXPECT_STREQ(mxGetClassName(a), "int16");
    auto* data = static_cast<int16_t*>(mxGetData(a));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(data[i], 0);
    mxDestroyArray(a);
}

TEST(MxArray, TrailingSingletonDimensionsAreDropped) {
    // 3x2x1x1 is stored as 3x2, so the rank read back can be lower than the rank passed in.
    const mwSize dims[4] = {3, 2, 1, 1};
    mxArray* a = mxCreateNumericArray(4, dims, mxDOUBLE_CLASS, mxREAL);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mxGetNumberOfDimensions(a), 2u);
    mxDestroyArray(a);
}

TEST(MxArray, FailedCreationReturnsNull) {
    // The element count must be checked for overflow before allocating. With an unsigned 64-bit
    // mwSize, (2^63 - 1) squared wraps to 1, and an unchecked creation would return a tiny buffer
    // with huge dimensions.
    const mwSize huge = std::numeric_limits<mwSize>::max() / 2;
    EXPECT_EQ(mxCreateDoubleMatrix(huge, huge, mxREAL), nullptr);
    // The numeric creator refuses the struct class, and char arrays have no imaginary part.
    EXPECT_EQ(mxCreateNumericMatrix(1, 1, mxSTRUCT_CLASS, mxREAL), nullptr);
    EXPECT_EQ(mxCreateNumericMatrix(1, 1, mxCHAR_CLASS, mxCOMPLEX), nullptr);
    const char* repeated[2] = {"a", "a"};
    EXPECT_EQ(mxCreateStructMatrix(1, 1, 2, repeated), nullptr);
    const char* empty[1] = {""};
    EXPECT_EQ(mxCreateStructMatrix(1, 1, 1, empty), nullptr);
    EXPECT_EQ(mxCreateString(nullptr), nullptr);
}

TEST(MxArray, ComplexArraysHaveBothParts) {
    mxArray* a = mxCreateDoubleMatrix(2, 2, mxCOMPLEX);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(mxIsComplex(a));
    ASSERT_NE(mxGetPr(a), nullptr);
    ASSERT_NE(mxGetPi(a), nullptr);
    // Index 3 is row 2, column 2, the last element of the 2x2 array.
    mxGetPi(a)[3] = 7.5;
    mxArray* copy = mxDuplicateArray(a);
    EXPECT_EQ(mxGetPi(copy)[3], 7.5);
    // Equal values at different addresses: the copy owns its imaginary part and survives the
    // original.
    EXPECT_NE(mxGetPi(copy), mxGetPi(a));
    mxDestroyArray(a);
    mxDestroyArray(copy);
}

TEST(MxArray, ScalarOfEveryClassReadsAsDouble) {
    mxArray* d = mxCreateDoubleScalar(-2.5);
    EXPECT_EQ(mxGetScalar(d), -2.5);
    // The value lies above 2147483647, so reading it through a signed 32-bit type would turn it
    // negative.
    mxArray* u = mxCreateNumericMatrix(1, 1, mxUINT32_CLASS, mxREAL);
    *static_cast<uint32_t*>(mxGetData(u)) = 4000000000u;
    EXPECT_EQ(mxGetScalar(u), 4000000000.0);
    mxArray* l = mxCreateLogicalScalar(true);
    EXPECT_EQ(mxGetScalar(l), 1.0);
    // An empty array has no first element; the scalar read yields 0 instead of touching data.
    mxArray* e = mxCreateDoubleMatrix(0, 0, mxREAL);
    EXPECT_TRUE(mxIsEmpty(e));
    EXPECT_EQ(mxGetScalar(e), 0.0);
    for (mxArray* a : {d, u, l, e})
        mxDestroyArray(a);
}

TEST(MxArray, CharMatrixFromStringsPadsRowsWithBlanks) {
    const char* rows[3] = {"ab", "cdef", ""};
    mxArray* a = mxCreateCharMatrixFromStrings(3, rows);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mxGetM(a), 3u);
    EXPECT_EQ(mxGetN(a), 4u);
    // Three rows of four columns make 12 characters, plus the terminator.
    char text[13];
    ASSERT_EQ(mxGetString(a, text, sizeof text), 0);
    // Column-major: the first column of every row, then the second, ...
    EXPECT_STREQ(text, "ac bd  e  f ");
    mxDestroyArray(a);
}

TEST(MxArray, GetStringReportsTruncationAndWrongClass) {
    mxArray* s = mxCreateString("hello");
    char small[4];
    // Status 1 still leaves a terminated prefix: four bytes hold three characters and the null.
    EXPECT_EQ(mxGetString(s, small, sizeof small), 1);
    EXPECT_STREQ(small, "hel");
    char exact[6];
    EXPECT_EQ(mxGetString(s, exact, sizeof exact), 0);
    EXPECT_STREQ(exact, "hello");
    // The returned text is a separate allocation that the caller releases with mxFree.
    char* copy = mxArrayToString(s);
    EXPECT_STREQ(copy, "hello");
    mxFree(copy);
    mxArray* d = mxCreateDoubleScalar(1);
    // The wrong class gives the same status 1 as truncation, so the status alone does not tell
    // them apart.
    EXPECT_EQ(mxGetString(d, exact, sizeof exact), 1);
    EXPECT_EQ(mxArrayToString(d), nullptr);
    mxDestroyArray(s);
    mxDestroyArray(d);
}

TEST(MxArray, EightBitTextsRoundTrip) {
    // These bytes are negative where char is signed; widening to the array's characters and back
    // must not change them.
    const char latin[] = "\xe4\xb5\xff";
    mxArray* s = mxCreateString(latin);
    char back[4];
    ASSERT_EQ(mxGetString(s, back, sizeof back), 0);
    EXPECT_STREQ(back, latin);
    mxDestroyArray(s);
}

TEST(MxArray, StructArrayFieldsAreAddressedByIndexAndName) {
    const char* fields[2] = {"Name", "Data"};
    mxArray* s = mxCreateStructMatrix(1, 3, 2, fields);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mxGetNumberOfFields(s), 2);
    EXPECT_EQ(mxGetFieldNumber(s, "Data"), 1);
    EXPECT_EQ(mxGetFieldNumber(s, "data"), -1); // names are case-sensitive
    EXPECT_STREQ(mxGetFieldNameByNumber(s, 0), "Name");
    EXPECT_EQ(mxGetFieldNameByNumber(s, 2), nullptr);
    mxSetField(s, 2, "Data", mxCreateDoubleScalar(3));
    EXPECT_EQ(mxGetScalar(mxGetField(s, 2, "Data")), 3.0);
    // A field never set reads as null, and so does element 3 of a three-element array on the next
    // line; callers cannot tell the two apart.
    EXPECT_EQ(mxGetField(s, 0, "Data"), nullptr);
    EXPECT_EQ(mxGetField(s, 3, "Data"), nullptr);

    // Adding a field returns its index. Adding it again returns the existing index and creates no
    // second field.
    EXPECT_EQ(mxAddField(s, "Unit"), 2);
    EXPECT_EQ(mxAddField(s, "Unit"), 2);
    EXPECT_EQ(mxGetScalar(mxGetFieldByNumber(s, 2, 1)), 3.0); // kept across the new field
    mxSetFieldByNumber(s, 1, 2, mxCreateString("V"));
    char unit[2];
    EXPECT_EQ(mxGetString(mxGetField(s, 1, "Unit"), unit, sizeof unit), 0);
    EXPECT_STREQ(unit, "V");
    mxDestroyArray(s);
}

TEST(MxArray, CellsAndDeepCopies) {
    mxArray* c = mxCreateCellMatrix(2, 1);
    mxSetCell(c, 0, mxCreateString("x"));
    const char* fields[1] = {"v"};
    mxArray* inner = mxCreateStructMatrix(1, 1, 1, fields);
    mxSetField(inner, 0, "v", mxCreateDoubleScalar(9));
    mxSetCell(c, 1, inner);
    EXPECT_EQ(mxGetCell(c, 2), nullptr);

    mxArray* copy = mxDuplicateArray(c);
    // The original goes first, so a copy that shared the string or the nested struct would now
    // point at freed memory.
    mxDestroyArray(c);
    ASSERT_TRUE(mxIsCell(copy));
    EXPECT_TRUE(mxIsChar(mxGetCell(copy, 0)));
    EXPECT_EQ(mxGetScalar(mxGetField(mxGetCell(copy, 1), 0, "v")), 9.0);
    mxDestroyArray(copy);
}

TEST(MxArray, SetDataHandsOverMxMallocMemory) {
    mxArray* a = mxCreateDoubleMatrix(0, 0, mxREAL);
    // The buffer has to come from the mx allocator, because the array takes it over and releases
    // it when destroyed.
    auto* data = static_cast<double*>(mxCalloc(3, sizeof(double)));
    data[2] = 4;
    mxSetData(a, data);
    // Handing over data does not change the shape; until both dimensions are set the array still
    // counts as 0x0.
    mxSetM(a, 3);
    mxSetN(a, 1);
    EXPECT_EQ(mxGetNumberOfElements(a), 3u);
    EXPECT_EQ(mxGetPr(a)[2], 4.0);
    mxDestroyArray(a); // frees data
}

TEST(MxArray, NamesFollowTheArrayUntilDestroyed) {
    mxArray* a = mxCreateDoubleScalar(1);
    EXPECT_STREQ(mxGetName(a), "");
    mxSetName(a, "first");
    EXPECT_STREQ(mxGetName(a), "first");
    mxSetName(a, "second");
    EXPECT_STREQ(mxGetName(a), "second");
    // A name belongs to one array and is not part of the contents that duplication copies.
    mxArray* copy = mxDuplicateArray(a);
    EXPECT_STREQ(mxGetName(copy), "");
    mxDestroyArray(copy);
    mxDestroyArray(a);
    // A new array at a reused address must not inherit the old name.
    for (int i = 0; i < 8; ++i) {
        // Several rounds make it likely that the allocator hands out a previously named address.
        mxArray* b = mxCreateDoubleScalar(2);
        EXPECT_STREQ(mxGetName(b), "");
        mxDestroyArray(b);
    }
}

} // namespace

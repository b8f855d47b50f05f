/*
 * Checks one pose: a 4x4 matrix with rotation and translation, the angles derived from it, and a
 * list of event records. Rotations are composed in double precision from single-axis matrices,
 * stored as floats, and read back as angles that must equal the ones put in. The matrix helpers
 * are shown to work on their arguments without changing the pose. The event tests settle
 * ownership: a pose frees the records added to it, and assignment gives the target records of its
 * own.
 */
#include "ZuCSimulationData.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTolerance = 1e-4; // degrees, after float storage

double Rad(double degrees) {
    return degrees * kPi / 180.0;
}

using M3 = std::array<std::array<double, 3>, 3>;

// The result starts at zero because each element is summed up in place.
M3 Mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Turns column vectors counterclockwise about z: for 90 degrees the first column is (0, 1, 0), so
// x goes to y. The other two matrices follow the same right-handed sense, which is why the minus
// sign sits lower left in Ry.
M3 Rz(double d) {
    double c = std::cos(Rad(d)), s = std::sin(Rad(d));
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

M3 Ry(double d) {
    double c = std::cos(Rad(d)), s = std::sin(Rad(d));
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}

M3 Rx(double d) {
    double c = std::cos(Rad(d)), s = std::sin(Rad(d));
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

// Narrowing to float loses digits, so angles read back can only be compared within a tolerance.
void SetRotation(ZuCSimulationData& pose, const M3& r, float x = 0, float y = 0, float z = 0) {
    float rot[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rot[i][j] = static_cast<float>(r[i][j]);
    float v[3] = {x, y, z};
    pose.SetMatrix3x3AndVector(rot, v);
}

// Value i is the id plus half of i, so a copied record can be recognised by any of its values. A
// record passed to AddEvent belongs to the pose from then on; otherwise the caller has to delete
// it.
_TEventData* MakeEvent(LONG id) {
    auto* e = new _TEventData{};
    e->lEvent = id;
    for (int i = 0; i < 9; ++i)
        e->dValues[i] = id + i * 0.5;
    return e;
}

} // namespace

TEST(SimulationData, NewPoseIsIdentityWithNoTranslationOrAngles) {
    ZuCSimulationData pose;
    float m[4][4];
    pose.GetMatrix4x4(m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
    // Nonzero presets here and for the angles prove that the getters really write their zeros.
    float v[3] = {9, 9, 9};
    pose.GetVector(v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    double a = 1, b = 1, c = 1;
    pose.GetKardanAngles(a, b, c, 1);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, 0.0);
    pose.GetEulerAngles(a, b, c, 1);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, 0.0);
    EXPECT_TRUE(pose.GetEvents()->IsEmpty());
}

// Kardan angles describe Rz * Ry * Rx, so a pure z rotation is the first angle. Euler angles
// describe Rz * Ry * Rz; with a second angle of zero only the sum of the outer two is determined,
// and the whole rotation is reported as the third.
TEST(SimulationData, RotationAboutZLandsInFirstKardanAndThirdEulerAngle) {
    for (double theta : {30.0, -45.0, 90.0, 170.0}) {
        ZuCSimulationData pose;
        SetRotation(pose, Rz(theta));
        double a, b, c;
        pose.GetKardanAngles(a, b, c, 1);
        EXPECT_NEAR(a, theta, kTolerance) << theta;
        EXPECT_NEAR(b, 0.0, kTolerance) << theta;
        EXPECT_NEAR(c, 0.0, kTolerance) << theta;
        pose.GetEulerAngles(a, b, c, 1);
        EXPECT_EQ(a, 0.0) << theta; // atan2(0, 0)
        EXPECT_NEAR(b, 0.0, kTolerance) << theta;
        EXPECT_NEAR(c, theta, kTolerance) << theta;
        // The last argument selects the unit: 1 gives degrees, 0 gives radians.
        pose.GetKardanAngles(a, b, c, 0);
        EXPECT_NEAR(a, Rad(theta), 1e-6) << theta;
    }
}

TEST(SimulationData, AnglesInvertTheirRotationOrder) {
    struct Case {
        double a, b, c;
    } cases[] = {{30, 20, -40}, {-120, 45, 10}, {5, -60, 170}};
    for (const Case& k : cases) {
        ZuCSimulationData pose;
        // The factors stand in the order of the angles. The decomposition is unique only while the
        // second angle lies strictly between -90 and 90 degrees, so all rows keep to that range;
        // at either limit the first and third axes coincide.
        SetRotation(pose, Mul(Rz(k.a), Mul(Ry(k.b), Rx(k.c))));
        double a, b, c;
        pose.GetKardanAngles(a, b, c, 1);
        EXPECT_NEAR(a, k.a, kTolerance);
        EXPECT_NEAR(b, k.b, kTolerance);
        EXPECT_NEAR(c, k.c, kTolerance);
    }
    // Euler angles are unique for a second angle in (0, 180).
    Case euler[] = {{30, 20, -40}, {-120, 45, 10}, {5, 135, 170}};
    for (const Case& k : euler) {
        ZuCSimulationData pose;
        SetRotation(pose, Mul(Rz(k.a), Mul(Ry(k.b), Rz(k.c))));
        double a, b, c;
        pose.GetEulerAngles(a, b, c, 1);
        EXPECT_NEAR(a, k.a, kTolerance);
        EXPECT_NEAR(b, k.b, kTolerance);
        EXPECT_NEAR(c, k.c, kTolerance);
    }
}

// The input counts from 1 to 16, which makes row 3 hold 13 to 16. Setting a rotation and a vector
// then overwrites the upper left 3x3 block and the first three elements of column 3, and nothing
// else.
TEST(SimulationData, MatrixAccessKeepsRowThreeAndTranslationColumn) {
    ZuCSimulationData pose;
    float in[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            in[i][j] = static_cast<float>(4 * i + j + 1);
    pose.SetMatrix4x4(in);
    float rot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float v[3] = {7, 8, 9};
    pose.SetMatrix3x3AndVector(rot, v);
    float out[4][4];
    pose.GetMatrixWTm4(out);
    EXPECT_EQ(out[0][3], 7.0f);
    EXPECT_EQ(out[2][3], 9.0f);
    EXPECT_EQ(out[0][1], 0.0f);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(out[3][j], in[3][j]); // row 3 untouched

    float r[3][3];
    pose.GetMatrix3x3(r);
    EXPECT_EQ(r[1][1], 1.0f);
    float t[3];
    pose.GetVector(t);
    EXPECT_EQ(t[1], 8.0f);
}

TEST(SimulationData, HelpersWorkOnTheirArgumentsOnly) {
    ZuCSimulationData pose;
    // A quarter turn about z with a translation differs from the identity, so a helper that wrote
    // into the pose would show in the check at the end.
    float rot[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    float v[3] = {1, 2, 3};
    pose.SetMatrix3x3AndVector(rot, v);

    float m[4][4], to[4][4];
    // The array is uninitialised until this call fills it with the identity, so it has to come
    // before the copy.
    pose.Init4x4(m);
    pose.CopyMatrix4x4(m, to);
    EXPECT_EQ(to[2][2], 1.0f);
    EXPECT_EQ(to[0][1], 0.0f);
    float r[3][3], r2[3][3];
    pose.Init3x3(r);
    pose.CopyMatrix3x3(r, r2);
    EXPECT_EQ(r2[0][0], 1.0f);
    float a[3] = {4, 5, 6}, b[3];
    pose.CopyVector(a, b);
    EXPECT_EQ(b[2], 6.0f);

    float check[4][4];
    pose.GetMatrix4x4(check);
    EXPECT_EQ(check[0][1], -1.0f);
    EXPECT_EQ(check[2][3], 3.0f);
}

// Assignment replaces the target's events instead of appending, so the record with id 99 is gone
// and two remain.
TEST(SimulationData, AssignmentCopiesEventsAsNewRecords) {
    auto source = std::make_unique<ZuCSimulationData>();
    source->AddEvent(MakeEvent(1));
    source->AddEvent(MakeEvent(2));
    float m[4][4] = {{2, 0, 0, 5}, {0, 2, 0, 6}, {0, 0, 2, 7}, {0, 0, 0, 1}};
    source->SetMatrix4x4(m);

    ZuCSimulationData copy;
    copy.AddEvent(MakeEvent(99));
    copy = *source;
    // Only the address is kept for comparison; the record itself is gone once the source is
    // destroyed.
    _TEventData* first = source->GetEvents()->GetHead();
    source.reset(); // the copy's records must not be the source's

    ASSERT_EQ(copy.GetEvents()->GetCount(), 2);
    EXPECT_NE(copy.GetEvents()->GetHead(), first);
    EXPECT_EQ(copy.GetEvents()->GetHead()->lEvent, 1);
    EXPECT_EQ(copy.GetEvents()->GetTail()->lEvent, 2);
    // Record 2 has 2 + 8 * 0.5 = 6 as its last value, so the whole array was copied.
    EXPECT_EQ(copy.GetEvents()->GetTail()->dValues[8], 6.0);
    float out[4][4];
    copy.GetMatrix4x4(out);
    EXPECT_EQ(out[1][3], 6.0f);

    ZuCSimulationData empty;
    // Assigning a pose without events must empty the list, not leave the old records in place.
    copy = empty;
    EXPECT_TRUE(copy.GetEvents()->IsEmpty());
}

// Assignment clears the target's events before it can fill them, so on the same object the
// source's events would be lost unless that case is handled.
TEST(SimulationData, SelfAssignmentKeepsTheEvents) {
    ZuCSimulationData pose;
    pose.AddEvent(MakeEvent(5));
    ZuCSimulationData& same = pose;
    pose = same;
    ASSERT_EQ(pose.GetEvents()->GetCount(), 1);
    EXPECT_EQ(pose.GetEvents()->GetHead()->lEvent, 5);
}

TEST(SimulationData, NullEventsAreIgnored) {
    ZuCSimulationData pose;
    pose.AddEvent(nullptr);
    EXPECT_TRUE(pose.GetEvents()->IsEmpty());

    // CopyEvent copies contents between existing records and takes over neither, so the test keeps
    // and frees both.
    std::unique_ptr<_TEventData> from(MakeEvent(3)), to(MakeEvent(4));
    // A null on either side makes the copy do nothing, and the target still has id 4 afterwards.
    pose.CopyEvent(from.get(), nullptr);
    pose.CopyEvent(nullptr, to.get());
    EXPECT_EQ(to->lEvent, 4);
    pose.CopyEvent(from.get(), to.get());
    EXPECT_EQ(to->lEvent, 3);
    // Value 2 of record 3 is 3 + 2 * 0.5 = 4; before the copy the target held 5 there.
    EXPECT_EQ(to->dValues[2], 4.0);

    pose.AddEvent(MakeEvent(1));
    pose.RemoveEvents();
    EXPECT_TRUE(pose.GetEvents()->IsEmpty());
}

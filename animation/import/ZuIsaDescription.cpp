/*
 * Reads the objects of an open description as texts and turns the transform texts of one object
 * into a matrix. ZuReadIsaObjects works out which indices to read and fills one record for each of
 * them. ZuIsaObjectTransform later converts the texts, builds and inverts the single matrices and
 * has ZuIsaComposeTransform multiply them. Both stages judge a number through ClassifyNumber, so a
 * field listed as out of range while reading is the same one that takes its default in the
 * transform.
 */
#include "ZuIsaDescription.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// The whole text as a decimal number that fits a long.
bool WholeNumber(const CString& strText, long& lValue) {
    const CStringA text(strText);
    if (text.IsEmpty())
        return false;
    char* end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so an old value would look
    // like an overflow. Leading blanks and a sign are accepted: "-3" passes, "3x" and "3 " do not.
    errno = 0;
    const long value = std::strtol(text.GetString(), &end, 10);
    if (errno != 0 || end == text.GetString() || *end != '\0')
        return false;
    lValue = value;
    return true;
}

enum class NumberText { kNone, kNumber, kOutOfRange };

// Whether the whole text is a number, and whether a float holds it.
NumberText ClassifyNumber(const CString& strText, double& dValue) {
    const CStringA text(strText);
    if (text.IsEmpty())
        return NumberText::kNone;
    char* end = nullptr;
    errno = 0;
    dValue = std::strtod(text.GetString(), &end);
    if (end == text.GetString() || *end != '\0')
        return NumberText::kNone;
    // strtod also reports ERANGE for numbers too close to zero; the comparison with 1.0 lets those
    // through as numbers. It accepts "inf" and "nan" too, which isfinite catches. 1e39 fits a
    // double but exceeds FLT_MAX, about 3.4e38, so it is out of range.
    if ((errno == ERANGE && std::fabs(dValue) > 1.0) || !std::isfinite(dValue) ||
        std::fabs(dValue) > FLT_MAX)
        return NumberText::kOutOfRange;
    return NumberText::kNumber;
}

// The whole text as a number (as the kernel's text conversion takes it);
// the default for an empty or unreadable text, and for a number no float
// holds (it would reach the transform as infinity).
float FloatOr(const CString& strText, float fDefault) {
    double value = 0;
    return ClassifyNumber(strText, value) == NumberText::kNumber ? static_cast<float>(value)
                                                                 : fDefault;
}

// The indices i of the file's "Object_<i>" sections, ascending, and the
// number of all its sections.
std::vector<long> ObjectSections(ZuCIniAccessObject& ini, long& lSections) {
    std::vector<long> indices;
    lSections = 0;
    ZuTIniSection* pSection = nullptr;
    if (ini.GetFirstSection(pSection) != 0)
        return indices;
    for (; pSection; pSection = pSection->pNext) {
        // Counts sections of any name, because ZuReadIsaObjects uses the total as its bound for
        // reading without gaps.
        ++lSections;
        const CString& name = pSection->strName;
        long i = 0;
        // A length above 7 means that something follows "Object_". Zero and negative indices are
        // dropped.
        if (name.GetLength() > 7 && name.Left(7).CompareNoCase(_T("Object_")) == 0 &&
            WholeNumber(name.Mid(7), i) && i > 0)
            indices.push_back(i);
    }
    // "Object_7" and "Object_07" both give 7. unique removes only neighbouring duplicates, so the
    // sort has to come first.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

void Translation(float x, float y, float z, WTm4 m) {
    WTm4_init(m);
    // The offset sits in the last row, so points are row vectors and the leftmost factor of a
    // product acts first.
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
}

CString Value(ZuCIniAccessObject& ini, ZuTIniSection* pSection, LPCTSTR lpszKey) {
    CString strValue;
    // This is how a missing section turns into an object whose texts are all empty.
    if (!pSection)
        return strValue;
    ini.GetSectionValue(pSection, lpszKey, 1, strValue);
    return strValue;
}

} // namespace

BOOL ZuReadIsaObjects(ZuCIniAccessObject& ini, long& lCounter, std::vector<ZuTIsaObject>& objects) {
    objects.clear();
    lCounter = 0;
    CString strCounter;
    ini.GetValue(_T("ObjectCounter"), _T("ObjectCounter"), 1, strCounter);
    if (!WholeNumber(strCounter, lCounter)) {
        lCounter = 0;
        return FALSE;
    }
    // Every object from 1 to the counter, a missing section reading as one
    // without keys, as far as the file has sections at all; beyond that only
    // the sections present: a counter or an index of millions would otherwise
    // keep the import busy with empty objects.
    long lSections = 0;
    const std::vector<long> present = ObjectSections(ini, lSections);
    // With three sections in all, one of them Object_2000000000, and a counter of 2100000000, the
    // bound is 3 and the indices read are 1, 2, 3 and 2000000000. A negative counter makes both
    // loops add nothing.
    const long lDense = std::min(lCounter, lSections);
    std::vector<long> indices;
    for (long i = 1; i <= lDense; ++i)
        indices.push_back(i);
    // Indices up to the bound are already listed, so none is read twice. The list stays ascending,
    // which the importer needs to meet parents before their children.
    for (long i : present)
        if (i > lDense && i <= lCounter)
            indices.push_back(i);
    for (long i : indices) {
        CString strSection;
        strSection.Format(_T("Object_%ld"), i);
        ZuTIniSection* pSection = nullptr;
        if (ini.FindSection(strSection, pSection) != 0)
            pSection = nullptr;
        ZuTIsaObject object;
        object.strName = Value(ini, pSection, _T("ObjectName"));
        object.strParent = Value(ini, pSection, _T("ParentObject"));
        object.strFile = Value(ini, pSection, _T("Filename"));
        static const LPCTSTR kTrans[] = {_T("TransX"), _T("TransY"), _T("TransZ")};
        static const LPCTSTR kRot[] = {_T("RotX"), _T("RotY"), _T("RotZ"), _T("RotW")};
        static const LPCTSTR kScale[] = {_T("ScalX"), _T("ScalY"), _T("ScalZ")};
        static const LPCTSTR kScaleOr[] = {_T("ScalOrX"), _T("ScalOrY"), _T("ScalOrZ"),
                                           _T("ScalOrW")};
        static const LPCTSTR kCenter[] = {_T("CenterX"), _T("CenterY"), _T("CenterZ")};
        // Keeps the text as it stands even when no float holds it, and only notes it for the
        // importer's warning; the default is put in later by FloatOr.
        const auto field = [&](LPCTSTR key, CString& value) {
            value = Value(ini, pSection, key);
            double number = 0;
            if (ClassifyNumber(value, number) == NumberText::kOutOfRange)
                object.outOfRange.push_back(CString(key) + _T("=") + value);
        };
        for (int k = 0; k < 3; ++k) {
            field(kTrans[k], object.strTrans[k]);
            field(kScale[k], object.strScale[k]);
            field(kCenter[k], object.strCenter[k]);
        }
        for (int k = 0; k < 4; ++k) {
            field(kRot[k], object.strRot[k]);
            field(kScaleOr[k], object.strScaleOr[k]);
        }
        objects.push_back(object);
    }
    return TRUE;
}

void ZuIsaRotationMatrix(float x, float y, float z, float w, WTm4 m) {
    // The quaternion is normalised, not the axis, so the angle is kept only for an axis of length
    // 1. The axis (0, 0, 2) with a quarter turn gives a turn of about 127 degrees.
    const double s = std::sin(w / 2.0);
    double q[4] = {x * s, y * s, z * s, std::cos(w / 2.0)};
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Avoids dividing by zero; an all-zero quaternion leaves the identity matrix.
    if (length > 0)
        for (double& v : q)
            v /= length;
    const double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    WTm4_init(m);
    // A quarter turn about Z gives m[0][1] = -1 and m[1][0] = 1. That is the form for column
    // vectors, while the translations are laid out for row vectors; the inverse of R in the
    // product turns a row vector the right way round.
    m[0][0] = static_cast<float>(1 - 2 * qy * qy - 2 * qz * qz);
    m[0][1] = static_cast<float>(2 * qx * qy - 2 * qz * qw);
    m[0][2] = static_cast<float>(2 * qx * qz + 2 * qy * qw);
    m[1][0] = static_cast<float>(2 * qx * qy + 2 * qz * qw);
    m[1][1] = static_cast<float>(1 - 2 * qx * qx - 2 * qz * qz);
    m[1][2] = static_cast<float>(2 * qy * qz - 2 * qx * qw);
    m[2][0] = static_cast<float>(2 * qx * qz - 2 * qy * qw);
    m[2][1] = static_cast<float>(2 * qy * qz + 2 * qx * qw);
    m[2][2] = static_cast<float>(1 - 2 * qx * qx - 2 * qy * qy);
}

void ZuIsaComposeTransform(const WTm4 Cinv, const WTm4 SRinv, const WTm4 S, const WTm4 SR,
                           const WTm4 Rinv, const WTm4 C, const WTm4 T, WTm4 result) {
    // The product grows in a local matrix, so result may be the same matrix as one of the factors.
    WTm4 m;
    WTm4_copy(Cinv, m);
    for (const auto* factor : {SRinv, S, SR, Rinv, C, T})
        WTm4_mult(m, factor, m);
    WTm4_copy(m, result);
}

BOOL ZuIsaObjectTransform(const CString (&strTrans)[3], const CString (&strRot)[4],
                          const CString (&strScale)[3], const CString (&strScaleOr)[4],
                          const CString (&strCenter)[3], WTm4 result) {
    WTm4 T, R, Rinv, SR, SRinv, S, C, Cinv;
    // The defaults make each factor an identity: no offset, the Z axis with angle 0, and scale 1.
    Translation(FloatOr(strTrans[0], 0), FloatOr(strTrans[1], 0), FloatOr(strTrans[2], 0), T);
    ZuIsaRotationMatrix(FloatOr(strRot[0], 0), FloatOr(strRot[1], 0), FloatOr(strRot[2], 1),
                        FloatOr(strRot[3], 0), R);
    ZuIsaRotationMatrix(FloatOr(strScaleOr[0], 0), FloatOr(strScaleOr[1], 0),
                        FloatOr(strScaleOr[2], 1), FloatOr(strScaleOr[3], 0), SR);
    WTm4_init(S);
    S[0][0] = FloatOr(strScale[0], 1);
    S[1][1] = FloatOr(strScale[1], 1);
    S[2][2] = FloatOr(strScale[2], 1);
    Translation(FloatOr(strCenter[0], 0), FloatOr(strCenter[1], 0), FloatOr(strCenter[2], 0), C);
    // The inverses start as identity matrices so that they hold defined values whatever a failed
    // inversion leaves behind.
    WTm4_init(Rinv);
    WTm4_init(SRinv);
    WTm4_init(Cinv);
    bool invertible = WTm4_invert(R, Rinv);
    // The call stands left of && so that it runs even after an earlier inversion failed; the other
    // way round it would be skipped.
    invertible = WTm4_invert(SR, SRinv) && invertible;
    invertible = WTm4_invert(C, Cinv) && invertible;
    ZuIsaComposeTransform(Cinv, SRinv, S, SR, Rinv, C, T, result);
    return invertible ? TRUE : FALSE;
}

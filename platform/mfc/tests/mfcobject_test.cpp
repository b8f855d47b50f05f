/*
 * Tests run-time class information: the base chain behind IsKindOf and the checked downcast,
 * creation of objects from their class record, and lookup of records by name. The small hierarchy
 * has a dog below an animal and an unrelated stone. The declaring macro in a class and the
 * implementing macro at file scope have to come in matching pairs.
 */
#include "mfc/mfcobject.h"

#include <gtest/gtest.h>

#include <memory>

// Outside an anonymous namespace: the run-time class members are reached
// through the class table, not by name.
class CAnimal : public CObject {
    DECLARE_DYNAMIC(CAnimal)
};

class CDog : public CAnimal {
    // The DYNCREATE form adds creation through the class record, which needs a default
    // constructor.
    DECLARE_DYNCREATE(CDog)
public:
    int m_nBarks = 3;
};

class CStone : public CObject {
    DECLARE_DYNAMIC(CStone)
};

// The second argument names the base class and so forms the chain that IsKindOf climbs.
IMPLEMENT_DYNAMIC(CAnimal, CObject)
IMPLEMENT_DYNCREATE(CDog, CAnimal)
IMPLEMENT_DYNAMIC(CStone, CObject)

TEST(RuntimeClass, IsKindOfFollowsTheBaseChain) {
    CDog dog;
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(CDog)));
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(CAnimal)));
    EXPECT_TRUE(dog.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(dog.IsKindOf(RUNTIME_CLASS(CStone)));
    // A null class record matches nothing and gives false.
    EXPECT_FALSE(dog.IsKindOf(nullptr));
    EXPECT_STREQ(dog.GetRuntimeClass()->m_lpszClassName, "CDog");
    EXPECT_EQ(RUNTIME_CLASS(CDog)->m_pBaseClass, RUNTIME_CLASS(CAnimal));
    CObject* object = &dog;
    EXPECT_EQ(DYNAMIC_DOWNCAST(CAnimal, object), &dog);
    // A failed downcast gives null, since no CStone record lies on the chain from CDog to CObject.
    EXPECT_EQ(DYNAMIC_DOWNCAST(CStone, object), nullptr);
}

TEST(RuntimeClass, CreatesDynCreateClassesOnly) {
    // CreateObject hands over a heap object, and the unique_ptr deletes it through the CObject
    // base.
    std::unique_ptr<CObject> dog(RUNTIME_CLASS(CDog)->CreateObject());
    ASSERT_NE(dog, nullptr);
    EXPECT_TRUE(dog->IsKindOf(RUNTIME_CLASS(CDog)));
    EXPECT_EQ(static_cast<CDog*>(dog.get())->m_nBarks, 3);
    // CAnimal is declared with the DYNAMIC form, so its record exists but creation yields null.
    EXPECT_EQ(RUNTIME_CLASS(CAnimal)->CreateObject(), nullptr);
}

TEST(RuntimeClass, FindsClassesByName) {
    EXPECT_EQ(CRuntimeClass::FromName("CStone"), RUNTIME_CLASS(CStone));
    EXPECT_EQ(CRuntimeClass::FromName("CObject"), RUNTIME_CLASS(CObject));
    EXPECT_EQ(CRuntimeClass::FromName("CUnknown"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(nullptr), nullptr);
    std::unique_ptr<CObject> dog(CRuntimeClass::CreateObject("CDog"));
    EXPECT_NE(dog, nullptr);
    // The name is found, yet the class cannot be created; the result is null just as for CAnimal.
    EXPECT_EQ(CRuntimeClass::CreateObject("CStone"), nullptr);
}

/*
 * Exercises a small tree of named, reference-counted objects, both through C++ calls and through
 * their COM automation interface. The fixture builds the same five nodes for each test, and a
 * parent's child list holds a reference to each child, so dropping the root's last reference also
 * takes down descendants nobody else holds. A global counter raised in the node destructor shows
 * which releases really destroyed something. Tests that release the root themselves must null the
 * pointer, because TearDown releases whatever is still there.
 */
#include "ZuCCommands.h"
#include "ZuCObserver3D.h"
#include "ZuCObservers3D.h"
#include "ZuCVistrelAbstractObject.h"
#include "scene_fixture.h"

#include "com/bstr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Kept outside the nodes because it is read after they are gone; SetUp sets it back to zero for
// each test.
int g_destroyed = 0;

// Nodes are created with new and not deleted by the tests; giving up the last reference destroys
// them.
class Node : public ZuCVistrelAbstractObject {
public:
    // Passing the parent is enough to link the node: the tests find it among the parent's children
    // without a separate add.
    Node(ZuCVistrelAbstractObject* parent, const char* name)
        : ZuCVistrelAbstractObject(nullptr, parent, TRUE) {
        SetName(CString(name));
    }
    ~Node() override { ++g_destroyed; }
};

// Meant for VT_I2 and VT_I4. The two live in different union members, so a short has to be written
// through iVal; any other type is stored as a long.
VARIANT Long(VARTYPE vt, long n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_I2)
        v.iVal = static_cast<SHORT>(n);
    else
        v.lVal = n;
    return v;
}

// A root with children a, b (with grandchild b1), c.
class ObjectTree : public ::testing::Test {
protected:
    void SetUp() override {
        g_destroyed = 0;
        root = new Node(nullptr, "root");
        // Creation order is child order, so a, b and c answer to the indexes 0, 1 and 2.
        a = new Node(root, "a");
        b = new Node(root, "b");
        b1 = new Node(b, "b1");
        c = new Node(root, "c");
    }
    void TearDown() override {
        if (root)
            root->ExternalRelease();
    }
    Node *root = nullptr, *a = nullptr, *b = nullptr, *b1 = nullptr, *c = nullptr;
};

// A leaf still returns a collection rather than null, so callers can ask for its count directly.
// Index 0 equals the count here and is already out of range.
TEST_F(ObjectTree, ObjectWithoutChildrenAnswersAnEmptyCollection) {
    auto* children = a->GetChildren();
    EXPECT_EQ(children->GetCount(), 0);
    EXPECT_EQ(children->Item(Long(VT_I4, 0)), nullptr);
}

TEST_F(ObjectTree, ItemIndexKinds) {
    auto* children = root->GetChildren();
    VARIANT inner = Long(VT_I4, 1);
    VARIANT byRef;
    VariantInit(&byRef);
    // The variant only points at inner, whose value 1 must lead to b; inner has to stay alive as
    // long as byRef is used.
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &inner;
    VARIANT text;
    VariantInit(&text);
    // The text "1" would be a valid index if converted; the expected null shows that strings are
    // not turned into numbers.
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"1");
    struct Case {
        const char* what;
        VARIANT index;
        ZuCVistrelAbstractObject* expected;
    } cases[] = {
        {"first", Long(VT_I4, 0), a},
        {"short", Long(VT_I2, 2), c},
        {"index equal to the count", Long(VT_I4, 3), nullptr},
        {"negative", Long(VT_I4, -1), nullptr},
        {"text", text, nullptr},
        {"by reference", byRef, b},
    };
    for (const Case& k : cases)
        EXPECT_EQ(children->GetItemByIndex(k.index), k.expected) << k.what;
    // The case table holds a bitwise copy that shares this string, so it is freed once, here, and
    // not per case.
    VariantClear(&text);
}

TEST_F(ObjectTree, SceneTreeCollectionsRefuseAutomationAddAndRemove) {
    auto* children = root->GetChildren();
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    // FALSE asks for the pointer without an added reference, so there is nothing to release
    // afterwards.
    object.pdispVal = c->GetIDispatch(FALSE);
    // Add answers null and Remove does nothing, so outside scripts cannot change the structure of
    // the tree.
    EXPECT_EQ(children->Add(object), nullptr);
    children->Remove(Long(VT_I4, 0));
    EXPECT_EQ(children->GetCount(), 3);
    EXPECT_EQ(g_destroyed, 0);
}

TEST_F(ObjectTree, AnOpenCollectionTakesOnlyThisComponentsObjects) {
    // A collection created on its own, not by a tree node, does accept Add and Remove.
    auto* list = new ZuCListBasedCollectionEx<ZuCVistrelAbstractObject>();
    VARIANT notDispatch = Long(VT_I4, 5);
    EXPECT_EQ(list->Add(notDispatch), nullptr);
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = list->GetIDispatch(FALSE); // an automation object, but no scene object
    EXPECT_EQ(list->Add(object), nullptr);
    object.pdispVal = a->GetIDispatch(FALSE);
    IDispatch* added = list->Add(object);
    ASSERT_EQ(added, a->GetIDispatch(FALSE));
    // Add returns the pointer with a reference for the caller. Once that is given back, the list
    // still counts one entry.
    added->Release();
    EXPECT_EQ(list->GetCount(), 1);
    list->Remove(Long(VT_I4, 0));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(g_destroyed, 0); // the tree still holds a
    list->ExternalRelease();
}

TEST_F(ObjectTree, ParentsListHoldsTheOnlyReferenceAndFinalReleaseFreesTheSubtree) {
    EXPECT_EQ(b1->m_dwRef, 1);
    // b now has two references, the parent list's and this one. Releasing the root destroys root,
    // a and c, while b drops to one and keeps b1 alive. The last release then frees b and b1,
    // which brings the counter from 3 to 5.
    b->ExternalAddRef(); // a client keeps b
    root->ExternalRelease();
    root = nullptr;
    EXPECT_EQ(g_destroyed, 3); // root, a and c
    EXPECT_EQ(b->GetParent(), nullptr);
    b->ExternalRelease();
    EXPECT_EQ(g_destroyed, 5);
}

TEST_F(ObjectTree, RemoveChildAndDetachReleaseTheChild) {
    root->RemoveChild(b1); // not a child of root: nothing
    EXPECT_EQ(g_destroyed, 0);
    // The parent list held the only reference, so a is destroyed here and the pointer must not be
    // used again.
    a->DetachFromParent();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(root->GetChildren()->GetCount(), 2);
}

TEST_F(ObjectTree, FindByNameIsCaseSensitiveAndFindsItselfFirst) {
    EXPECT_EQ(root->FindByName(_T("b1")), b1);
    EXPECT_EQ(root->FindByName(_T("B1")), nullptr);
    // Two objects now share the name, and the search has to return the one it started from, not
    // the descendant.
    b1->SetName(_T("root"));
    EXPECT_EQ(root->FindByName(_T("root")), root);
}

TEST_F(ObjectTree, CollectDescendantsInPreOrder) {
    ZuCObjectList list;
    // The entry put in beforehand must be gone afterwards, and the starting object is not part of
    // its own result.
    list.AddTail(root); // emptied first
    root->CollectDescendants(list);
    std::vector<ZuCVistrelAbstractObject*> got;
    POSITION pos = list.GetHeadPosition();
    while (pos)
        got.push_back(list.GetNext(pos));
    EXPECT_EQ(got, (std::vector<ZuCVistrelAbstractObject*>{a, b, b1, c}));
}

// Unlike FindByName, this check ignores case, so "A" collides with a. An empty name is refused,
// and a leaf answers FALSE even for an unused name.
TEST_F(ObjectTree, ChildNameUniqueness) {
    EXPECT_FALSE(root->IsChildNameUnique(CString()));
    EXPECT_FALSE(root->IsChildNameUnique(_T("A")));
    EXPECT_TRUE(root->IsChildNameUnique(_T("d")));
    EXPECT_FALSE(b1->IsChildNameUnique(_T("x"))); // no children collection
}

TEST_F(ObjectTree, NameAndChildrenThroughTheDispatchFace) {
    IDispatch* d = b->GetIDispatch(FALSE);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"name")};
    DISPID id = 0;
    ASSERT_EQ(d->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 500);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(L"renamed");
    DISPPARAMS put{&arg, nullptr, 1, 0};
    EXPECT_EQ(
        d->Invoke(500, IID_IDispatch, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
        S_OK);
    // The caller still owns the string passed in and frees it after the call.
    VariantClear(&arg);
    EXPECT_EQ(b->GetName(), CString(_T("renamed")));

    VARIANT result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(
        d->Invoke(501, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    // The returned pointer carries its own reference, given back at the end of the test.
    IDispatch* children = result.pdispVal;
    VARIANT count;
    children->Invoke(1, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &count, nullptr, nullptr);
    EXPECT_EQ(count.lVal, 1);
    VARIANT en;
    ASSERT_EQ(children->Invoke(DISPID_NEWENUM, IID_IDispatch, 0, DISPATCH_METHOD, &none, &en,
                               nullptr, nullptr),
              S_OK);
    IEnumVARIANT* e = nullptr;
    // The enumerator arrives as a plain IUnknown. The query adds a reference for e, so the one in
    // the variant can be released right after.
    en.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e));
    en.punkVal->Release();
    VARIANT item;
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(1, &item, &fetched), S_OK);
    EXPECT_EQ(item.pdispVal, b1->GetIDispatch(FALSE));
    item.pdispVal->Release();
    // b has a single child, so the second request finds the end and reports zero items.
    EXPECT_EQ(e->Next(1, &item, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    e->Release();
    children->Release();
}

TEST_F(ObjectTree, PreOrderWalkSkipsChildrenOfARefusedObject) {
    struct Refuse : ZuCCommand<ZuCVistrelAbstractObject> {
        std::vector<CString> seen;
        BOOL Execute(ZuCVistrelAbstractObject* o, BOOL*) override {
            // The name is noted before the decision, so the refused object itself shows up in
            // seen.
            seen.push_back(o->GetName());
            return o->GetName() != _T("b");
        }
    } inner;
    ZuCIterateBodiesCommand walk;
    walk.Init(&inner, 0);
    BOOL go = TRUE;
    // The refusal at b ends the walk: neither its child b1 nor the later sibling c is visited, and
    // FALSE is passed back.
    EXPECT_FALSE(walk.Execute(root, &go));
    EXPECT_EQ(inner.seen, (std::vector<CString>{_T("root"), _T("a"), _T("b")}));
}

} // namespace

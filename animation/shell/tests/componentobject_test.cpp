// The component object as the host desk sees it: members bound by name and
// by position, the component interfaces, toolbars and button groups, and
// the nested interfaces of the host framework.
#include "component_fixture.h"

#include "ZuCComponentCommonInterface.h"
#include "ZuCOrbaneApp.h"
#include "dispatchtools.h"

#include "com/bstr.h"
#include "com/hresult.h"
#include "com/runtime.h"
#include "com/safearray.h"

namespace {

using korvant::hostdesk::LongArg;
using korvant::hostdesk::RefArg;
using korvant::hostdesk::TextArg;

// Each test starts with a registered component that is already loaded into the desk, so what the
// desk asks for at start-up has happened before the test body runs.
class ComponentObjectTest : public ComponentTest {
public:
    // The base SetUp must come first: it redirects the registry that RegisterAll writes and Load
    // reads.
    void SetUp() override {
        ComponentTest::SetUp();
        RegisterAll();
        Load();
    }
    // A supported interface comes back with a reference that the caller releases. The result code
    // is dropped, so null is the only sign that the component doesn't offer it.
    template <class T> T* Query(REFIID iid) {
        T* pointer = nullptr;
        m_desk->Component()->QueryInterface(iid, reinterpret_cast<void**>(&pointer));
        return pointer;
    }
    // Members answer with different variant types; converting to 64 bits lets one table compare
    // them all. The cast is needed because VariantChangeType takes a non-const source, which it
    // doesn't alter here as the target is another variant.
    static LONGLONG Number(const VARIANT& v) {
        VARIANT converted;
        VariantInit(&converted);
        VariantChangeType(&converted, const_cast<VARIANT*>(&v), 0, VT_I8);
        return converted.llVal;
    }
    // Reads the count through the value returned by Release and leaves it as it was.
    static ULONG References(IUnknown* object) {
        object->AddRef();
        return object->Release();
    }
};

TEST_F(ComponentObjectTest, EveryMemberIsFoundByNameAtItsPosition) {
    const char* names[] = {"Versions",
                           "NavigatorIcon",
                           "AcceleratorTableID",
                           "GetComponentName",
                           "HasNavigatorTab",
                           "Initialize",
                           "ActivateComponent",
                           "DeactivateComponent",
                           "SetNavigatorTabWnd",
                           "HasToolWindows",
                           "GetNumberOfDocTemplates",
                           "QueryDocTemplate",
                           "QueryNavigatorTabObject",
                           "GetNumberOfToolWindows",
                           "QueryToolWindow",
                           "SetToolWnd",
                           "GetComponentInterface",
                           "GetNumberOfDefaultToolBars",
                           "QueryDefaultToolBar",
                           "GetNumberOfBtnGroups",
                           "QueryBtnGroup",
                           "OnCmdMsg",
                           "ProcessTolvaneNotification",
                           "SetDefaultToolBarPtr",
                           "GetComponentToolBarResourceID",
                           "GetComponentInterfaceByString",
                           "InsertFile",
                           "DeleteFile",
                           "DeleteAllFiles",
                           "CanHandleFile",
                           "OpenFile",
                           "CloseFile",
                           "ProcessTolvaneRequest"};
    // Positions count from 1 and the array from 0: position 19 looks up names[18],
    // QueryDefaultToolBar. Callers may bind by number, so a name put in the middle would shift all
    // later ones and break them.
    for (DISPID position = 1; position <= 33; ++position) {
        BSTR name = korvant::BstrFromUtf8(names[position - 1]);
        // Reset on each pass, so a failed lookup can't pass with the previous identifier.
        DISPID id = 0;
        EXPECT_EQ(m_desk->Component()->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, position) << names[position - 1];
        SysFreeString(name);
    }
}

TEST_F(ComponentObjectTest, MembersAnswerByPosition) {
    // Pairs of position and expected answer. 3 and 25, the accelerator table and the toolbar
    // resource, share the number 6200.
    const struct {
        DISPID id;
        LONGLONG answer;
    } numbers[] = {{2, 6203},   {3, 6200},   {5, TRUE},   {10, FALSE}, {11, 0},
                   {14, 0},     {18, 3},     {20, 3},     {25, 6200},  {27, FALSE},
                   {28, FALSE}, {30, FALSE}, {31, FALSE}, {32, FALSE}};
    for (const auto& n : numbers) {
        VARIANT result;
        VariantInit(&result);
        std::vector<VARIANT> args;
        // The entries from 27 on are the file members, which take a name; the component declines
        // each of them with FALSE. The list is built anew for each call because Invoke frees the
        // text in it.
        if (n.id >= 27)
            args.push_back(TextArg("scene.wrl"));
        ASSERT_EQ(Invoke(n.id, args, &result), S_OK) << n.id;
        EXPECT_EQ(Number(result), n.answer) << n.id;
    }
    VARIANT name;
    VariantInit(&name);
    ASSERT_EQ(Invoke(4, {}, &name), S_OK);
    EXPECT_EQ(korvant::Utf8FromBstr(name.bstrVal), "Orbane.Component");
    VariantClear(&name);
    VARIANT versions;
    VariantInit(&versions);
    ASSERT_EQ(Invoke(1, {}, &versions), S_OK);
    ASSERT_EQ(versions.vt, VT_ARRAY | VT_BSTR);
    // The component's own version record, read from its module file.
    LONG upper = -1;
    SafeArrayGetUBound(versions.parray, 1, &upper);
    // An upper bound of 0 means one entry, as the array starts at 0.
    ASSERT_EQ(upper, 0);
    LONG at = 0;
    BSTR entry = nullptr;
    // SafeArrayGetElement hands out a copy of the string, so it is freed apart from the array.
    ASSERT_EQ(SafeArrayGetElement(versions.parray, &at, &entry), S_OK);
    EXPECT_EQ(korvant::Utf8FromBstr(entry), "libOrbane.so: 1.0.0.1 (Orbane DLL)");
    SysFreeString(entry);
    VariantClear(&versions);
}

TEST_F(ComponentObjectTest, TheComponentInterfaceIsOneObject) {
    // The identifier is passed as the address of this variable in an integer, so it must stay
    // alive during the calls.
    const GUID iid = IID_ZuIOrbaneInterface;
    VARIANT first, second;
    VariantInit(&first);
    VariantInit(&second);
    ASSERT_EQ(Invoke(17, {LongArg(reinterpret_cast<LONG_PTR>(&iid))}, &first), S_OK);
    ASSERT_EQ(first.vt, VT_DISPATCH);
    // Already includes the reference held by first. The second request must add exactly one, so
    // each answer is released separately.
    const ULONG before = References(first.pdispVal);
    ASSERT_EQ(Invoke(17, {LongArg(reinterpret_cast<LONG_PTR>(&iid))}, &second), S_OK);
    EXPECT_EQ(first.pdispVal, second.pdispVal);
    EXPECT_EQ(References(first.pdispVal), before + 1);
    VariantClear(&first);
    VariantClear(&second);
    // Any other identifier gives nothing; a null address is refused.
    const GUID other = IID_IDispatch;
    VARIANT none;
    VariantInit(&none);
    // An unknown identifier is no error: the call succeeds with an empty result, so callers have
    // to look at vt before using the pointer.
    EXPECT_EQ(Invoke(17, {LongArg(reinterpret_cast<LONG_PTR>(&other))}, &none), S_OK);
    EXPECT_EQ(none.vt, VT_EMPTY);
    EXPECT_EQ(Invoke(17, {LongArg(0)}, &none), E_POINTER);
}

TEST_F(ComponentObjectTest, PropertiesObjectsAreNewEachTime) {
    VARIANT first, second, lower, byId;
    for (VARIANT* v : {&first, &second, &lower, &byId})
        VariantInit(v);
    ASSERT_EQ(Invoke(26, {TextArg("<Properties>")}, &first), S_OK);
    ASSERT_EQ(Invoke(26, {TextArg("<Properties>")}, &second), S_OK);
    ASSERT_EQ(first.vt, VT_DISPATCH);
    ASSERT_EQ(second.vt, VT_DISPATCH);
    EXPECT_NE(first.pdispVal, second.pdispVal);
    // The name is matched by case. As with an unknown interface, a miss is a success with an empty
    // result.
    EXPECT_EQ(Invoke(26, {TextArg("<properties>")}, &lower), S_OK);
    EXPECT_EQ(lower.vt, VT_EMPTY);
    // The class identifier in text form works as well as the name. It is the one that GetClasses
    // reports for the component.
    EXPECT_EQ(Invoke(26, {TextArg("{CC516471-6A0C-11D4-879E-009027A2F788}")}, &byId), S_OK);
    EXPECT_EQ(byId.vt, VT_DISPATCH);
    for (VARIANT* v : {&first, &second, &lower, &byId})
        VariantClear(v);
}

TEST_F(ComponentObjectTest, ToolBarIndexPastTheEndLeavesTheOutParametersAlone) {
    // The desk asked at start-up: the component's, the views' and the player's toolbars.
    ASSERT_EQ(m_desk->toolBars.size(), 3u);
    EXPECT_FALSE(m_desk->toolBars[0].ids.empty());
    // 7 and 9 are marks: if they are still there after the call, nothing was written. With three
    // toolbars the valid indexes are 0 to 2, so 3 is the first one past the end.
    LONG_PTR ids = 7;
    SHORT count = 9;
    BSTR name = nullptr;
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(
        Invoke(19, {LongArg(3), RefArg(VT_I8, &ids), RefArg(VT_I2, &count), RefArg(VT_BSTR, &name)},
               &result),
        S_OK);
    // The member's own answer is also S_OK, so neither code tells a caller that the index was too
    // high; only the untouched variables do.
    EXPECT_EQ(Number(result), S_OK);
    EXPECT_EQ(ids, 7);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(name, nullptr);
    // A null out-parameter is refused.
    EXPECT_EQ(Invoke(19, {LongArg(0), RefArg(VT_I8, nullptr), RefArg(VT_I2, &count),
                          RefArg(VT_BSTR, &name)}),
              DISP_E_TYPEMISMATCH);
}

TEST_F(ComponentObjectTest, TheDocumentTemplateReachesTheHostOnce) {
    // Asking again must return a template without adding it to the host's list a second time,
    // whatever the number of requests.
    for (int i = 0; i < 3; ++i) {
        LONG_PTR address = 0;
        ASSERT_EQ(Invoke(12, {LongArg(0), RefArg(VT_I8, &address)}), S_OK);
        EXPECT_NE(address, 0);
    }
    EXPECT_EQ(m_desk->Application().m_Templates.size(), 1u);
    // Starts at 5 to show that 0 is written. Past the end this member clears its out-parameter,
    // where the toolbar query leaves it alone.
    LONG_PTR address = 5;
    ASSERT_EQ(Invoke(12, {LongArg(1), RefArg(VT_I8, &address)}), S_OK);
    EXPECT_EQ(address, 0);
}

TEST_F(ComponentObjectTest, NestedInterfacesAnswerAsTheHostExpects) {
    auto* priority = Query<ZuIComponentPriority>(IID_ZuIComponentPriority);
    ASSERT_NE(priority, nullptr);
    EXPECT_EQ(priority->GetPriority(nullptr), -1);
    priority->Release();

    auto* sink = Query<ZuICommandMessageSink>(IID_ZuICommandMessageSink);
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->GetRangeCount(), 1);
    // The single range runs from 38700 to 57600. It takes in 57600, the first button of the Orbane
    // group, as well as the component's own commands.
    EXPECT_EQ(sink->GetFirstCommand(0), 38700);
    EXPECT_EQ(sink->GetLastCommand(0), 57600);
    EXPECT_TRUE(sink->OnCmdMsg(38714, 0, nullptr, nullptr)); // the player starts
    sink->Release();

    auto* information = Query<ZuIComponentInformation>(IID_ZuIComponentInformation);
    ASSERT_NE(information, nullptr);
    // "event" is accepted but "Events" is not, so the kind has to match as a whole word. An
    // unknown kind gives E_POINTER although all the pointers passed are valid.
    const struct {
        const char* kind;
        HRESULT result;
    } kinds[] = {{"Automation", S_OK}, {"event", S_OK}, {"Events", E_POINTER}};
    for (const auto& k : kinds) {
        BSTR kind = korvant::BstrFromUtf8(k.kind);
        LONG count = 0;
        BSTR* ids = nullptr;
        BSTR* names = nullptr;
        EXPECT_EQ(information->GetClasses(kind, &count, &ids, &names), k.result) << k.kind;
        if (k.result == S_OK) {
            ASSERT_EQ(count, 1);
            EXPECT_EQ(korvant::Utf8FromBstr(ids[0]), "{CC516471-6A0C-11D4-879E-009027A2F788}");
            EXPECT_EQ(korvant::Utf8FromBstr(names[0]), "Orbane");
            // The caller owns both levels: first each string, then the two arrays that held them.
            // In the other order the strings could no longer be reached.
            SysFreeString(ids[0]);
            SysFreeString(names[0]);
            CoTaskMemFree(ids);
            CoTaskMemFree(names);
        } else {
            EXPECT_EQ(count, 0);
        }
        SysFreeString(kind);
    }
    // The starting values differ from the expected 1 and 0, so both must have been written by the
    // call.
    LONG first = 0, second = 7;
    EXPECT_EQ(information->GetFlags(&first, &second), S_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(information->GetFlags(nullptr, &second), E_POINTER);
    EXPECT_EQ(information->Unused5(), E_NOTIMPL);
    information->Release();

    auto* experiment = Query<ZuIComponentExperimentSupport>(IID_ZuIComponentExperimentSupport);
    ASSERT_NE(experiment, nullptr);
    EXPECT_EQ(experiment->GetState(nullptr), E_POINTER);
    experiment->Release();

    // Not offered by this component. Query returns null and there is no reference to release.
    EXPECT_EQ(Query<ZuIComponentUserTools>(IID_ZuIComponentUserTools), nullptr);
}

} // namespace

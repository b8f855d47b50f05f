// The scene document and the automation collection of documents on the
// scene model alone: documents from the multi-document template, the
// one-document limit, automation names and bodies, the collection's index
// rules, closing by title or path, and the save and open mends.
#include "ZuCChildFrame.h"
#include "ZuCDocumentCollection.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCWTKUniverse.h"

#include "com/bstr.h"
#include "win32/messagebox.h"

#include "wt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the scene document through a real multi-document template and checks the document, the
// collection and the messages that result. Each test gets a new folder, message sink, template and
// collection from SetUp. The service functions below take no fixture argument, so they reach the
// test's state through the file-level variables, and they read those at the time of the call. A
// test can therefore change the conversion result or the settings path midway. TearDown closes the
// documents before it takes away what they depend on.
class BoxSink : public korvant::MessageSink {
public:
    // Answers OK at once, so a test does not wait for a dialog and can compare the exact texts
    // afterwards.
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        boxes.push_back(request.text);
        return IDOK;
    }
    void Beep(UINT) override {}
    std::vector<std::string> boxes;
};

// The services of the component, played by the test.
ZuCDocumentCollection* g_collection = nullptr;
std::string g_converted; // what the conversion names
// Separate from g_converted, so a test can have the conversion name a file and still report
// failure.
BOOL g_conversionResult = FALSE;
// SettingsPath reads this on each call, so a test can redirect saving after the services are
// installed.
std::string g_settingsPath;

ZuCDocumentCollection* Collection() {
    return g_collection;
}

BOOL HasInterpreter() {
    return TRUE;
}

// With a name set, the file is really created and its name handed back whatever the result says;
// with an empty name, only g_conversionResult is answered.
BOOL Convert(const CString&, CString& converted) {
    if (!g_converted.empty()) {
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before its name is passed on.
        std::ofstream(g_converted) << "[Header]\n";
        converted = CString(g_converted.c_str());
    }
    return g_conversionResult;
}

CString SettingsPath() {
    return CString(g_settingsPath.c_str());
}

class DocumentTest : public ::testing::Test {
public:
    void SetUp() override {
        WTuniverse_new();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test runs that go on side by side out of each
        // other's folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("documents_" + std::to_string(::getpid()) + "_" + info->name());
        // A process id can come round again, so leftovers of an earlier run are cleared; the
        // saving test relies on starting without a settings file.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        previous_ = korvant::SetMessageSink(&sink_);
        docTemplate_ = std::make_unique<CMultiDocTemplate>(6200, RUNTIME_CLASS(ZuCOrbaneDoc),
                                                           RUNTIME_CLASS(ZuCChildFrame),
                                                           RUNTIME_CLASS(ZuCOrbaneView));
        // Holds the creator's reference, which TearDown gives back with ExternalRelease; the
        // object is counted and must not be deleted directly.
        g_collection = new ZuCDocumentCollection(docTemplate_.get());
        g_converted.clear();
        g_conversionResult = FALSE;
        g_settingsPath = (dir_ / "exp.esd").string();
        ZuCOrbaneDocServices services;
        services.GetCollection = Collection;
        services.HasInterpreter = HasInterpreter;
        services.ConvertScene = Convert;
        services.GetSettingsPath = SettingsPath;
        ZuCOrbaneDoc::SetServices(services);
        CDocTemplate::SetMainFrame(&mainFrame_);
    }
    void TearDown() override {
        // Closing takes a document out of the collection, so this comes first, while the
        // collection, the services and the main frame are still in place.
        docTemplate_->CloseAllDocuments(TRUE);
        g_collection->ExternalRelease();
        g_collection = nullptr;
        // The collection was built on the raw template pointer, so the template goes only after
        // the collection's reference is released.
        docTemplate_.reset();
        // Empty services drop the pointers to this file's functions, which would otherwise hand
        // out a null collection from here on.
        ZuCOrbaneDoc::SetServices(ZuCOrbaneDocServices{});
        CDocTemplate::SetMainFrame(nullptr);
        korvant::SetMessageSink(previous_);
        ZuCWTKUniverse::Release();
        // Deleted only if it still exists after the release above.
        if (WTuniverse_exists())
            WTuniverse_delete();
        std::filesystem::remove_all(dir_);
    }
    // A null path makes the template create an untitled document. A refusal gives null, which the
    // cast passes through.
    ZuCOrbaneDoc* NewDocument() {
        return dynamic_cast<ZuCOrbaneDoc*>(docTemplate_->OpenDocumentFile(nullptr));
    }
    static VARIANT I4(long n) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = n;
        return v;
    }
    // Calls a member as a late-bound client does: the name becomes a DISPID, then Invoke runs. It
    // also writes a property when given DISPATCH_PROPERTYPUT and the new value in arg.
    static HRESULT Get(IDispatch* target, const wchar_t* name, VARIANT* result,
                       WORD flags = DISPATCH_PROPERTYGET, VARIANT* arg = nullptr) {
        DISPID id = 0;
        auto* text = const_cast<LPOLESTR>(name);
        if (FAILED(target->GetIDsOfNames(IID_NULL, &text, 1, 0, &id)))
            return DISP_E_UNKNOWNNAME;
        DISPPARAMS params{arg, nullptr, arg ? 1u : 0u, 0};
        // Automation expects the new value of a property put as an argument named
        // DISPID_PROPERTYPUT. The variable stands outside the if because params keeps its address
        // until Invoke.
        DISPID named = DISPID_PROPERTYPUT;
        if (flags == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        return target->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
    }

    std::filesystem::path dir_;
    BoxSink sink_;
    korvant::MessageSink* previous_ = nullptr;
    CWnd mainFrame_;
    std::unique_ptr<CMultiDocTemplate> docTemplate_;
};

TEST_F(DocumentTest, ANewDocumentIsTheCollectionsOnlyEntryWithFrameViewAndScene) {
    ZuCOrbaneDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(g_collection->GetCount(), 1);
    EXPECT_EQ(g_collection->GetFirstDocument(), doc);
    ASSERT_NE(doc->GetScene(), nullptr);
    // One view in one child frame below the main frame; it is a 3D view of the scene.
    POSITION pos = doc->GetFirstViewPosition();
    ASSERT_NE(pos, nullptr);
    CView* view = doc->GetNextView(pos);
    ASSERT_NE(view->GetParentFrame(), nullptr);
    EXPECT_EQ(view->GetParentFrame()->GetParent(), &mainFrame_);
    EXPECT_EQ(doc->GetFirstView(), dynamic_cast<ZuCBaseView3D*>(view));
    EXPECT_FALSE(doc->CanCloseFrame(view->GetParentFrame()));
    EXPECT_EQ(doc->GetMenuHandler().GetActiveFrame(), view->GetParentFrame());
}

TEST_F(DocumentTest, ASecondDocumentIsRefusedWithTheLimitMessageAndTheFirstStays) {
    ZuCOrbaneDoc* first = NewDocument();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(NewDocument(), nullptr);
    // Comparing the whole list also shows that the refusal is reported once and that creating the
    // first document showed no box.
    EXPECT_EQ(sink_.boxes,
              std::vector<std::string>{"The number of Vistrel documents is limited by 1"});
    EXPECT_EQ(g_collection->GetCount(), 1);
    EXPECT_EQ(g_collection->GetFirstDocument(), first);
    // GetNextDoc moves the position on; null after one step shows that the refused document left
    // no entry in the template.
    POSITION pos = docTemplate_->GetFirstDocPosition();
    EXPECT_EQ(docTemplate_->GetNextDoc(pos), first);
    EXPECT_EQ(pos, nullptr);
}

TEST_F(DocumentTest, CollectionIndexRules) {
    ZuCOrbaneDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    VARIANT byRefTarget = I4(0);
    VARIANT byRef;
    VariantInit(&byRef);
    // This variant only points to byRefTarget, and the table copies the pointer, so byRefTarget
    // has to live until the loop ends.
    byRef.vt = VT_BYREF | VT_VARIANT;
    byRef.pvarVal = &byRefTarget;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = korvant::BstrFromUtf8("0");
    VARIANT i2;
    VariantInit(&i2);
    i2.vt = VT_I2;
    i2.iVal = 0;
    // Indexes start at 0. With one document open, 1 equals the count and is already out of range,
    // and the text "0" is not converted to a number.
    const struct {
        const char* what;
        VARIANT index;
        bool found;
    } cases[] = {
        {"first by VT_I4", I4(0), true},
        {"first by VT_I2", i2, true},
        {"a reference to VT_I4 0", byRef, true},
        {"index equal to Count", I4(1), false},
        {"negative", I4(-1), false},
        {"a text", text, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IDispatch* item = g_collection->Item(c.index);
        EXPECT_EQ(item != nullptr, c.found);
        if (item) {
            // GetIDispatch(FALSE) adds no reference, while Item returns one that the caller has to
            // release.
            EXPECT_EQ(item, doc->GetIDispatch(FALSE));
            item->Release();
        }
    }
    // The table's copy shares this string, so it is freed once, and only after the loop.
    SysFreeString(text.bstrVal);
    // Out of range: nothing is removed.
    g_collection->Remove(I4(5));
    EXPECT_EQ(g_collection->GetCount(), 1);
}

TEST_F(DocumentTest, AddTakesOnlyThisProgramsObjectsAndATextOpensANewDocumentWhileNoneIsOpen) {
    // A foreign dispatch interface is refused.
    struct Foreign : IDispatch {
        // Refusing each interface leaves the collection no way to recognise this as one of the
        // program's own objects.
        STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
        // The object lives on the stack, so the counts are constants and a release never destroys
        // it.
        STDMETHOD_(ULONG, AddRef)() override { return 1; }
        STDMETHOD_(ULONG, Release)() override { return 1; }
        STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
        STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
            return E_NOTIMPL;
        }
        STDMETHOD(Invoke)
        (DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
            return E_NOTIMPL;
        }
    } foreign;
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_DISPATCH;
    item.pdispVal = &foreign;
    EXPECT_EQ(g_collection->Add(item), nullptr);
    EXPECT_EQ(g_collection->GetCount(), 0);

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = korvant::BstrFromUtf8("anything");
    // The text names no existing file, yet a document appears: a text asks for a new document, not
    // for that path to be opened.
    IDispatch* added = g_collection->Add(text);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(g_collection->GetCount(), 1);
    // Gives back only the caller's reference. The document stays open, which is why the next Add
    // is refused.
    added->Release();
    // With a document open, the document refuses and Add answers null.
    EXPECT_EQ(g_collection->Add(text), nullptr);
    EXPECT_EQ(g_collection->GetCount(), 1);
    SysFreeString(text.bstrVal);
}

TEST_F(DocumentTest, NameAndBodiesByAutomationAndClosingFindsTheRenamedTitle) {
    ZuCOrbaneDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    // No reference is added, so face is not released here and must not be used once the document
    // is closed.
    IDispatch* face = doc->GetIDispatch(FALSE);
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = korvant::BstrFromUtf8("Road scene");
    ASSERT_EQ(Get(face, L"Name", nullptr, DISPATCH_PROPERTYPUT, &name), S_OK);
    VariantClear(&name);
    EXPECT_EQ(doc->GetTitle(), CString(_T("Road scene")));
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Get(face, L"Name", &result), S_OK);
    EXPECT_EQ(korvant::Utf8FromBstr(result.bstrVal), "Road scene");
    VariantClear(&result);
    for (const wchar_t* member : {L"MovableBodies", L"StaticBodies"}) {
        ASSERT_EQ(Get(face, member, &result), S_OK);
        ASSERT_EQ(result.vt, VT_DISPATCH);
        ASSERT_NE(result.pdispVal, nullptr);
        VARIANT count;
        VariantInit(&count);
        EXPECT_EQ(Get(result.pdispVal, L"Count", &count), S_OK);
        EXPECT_EQ(count.lVal, 0);
        // Releases the body collection before the next round reuses result.
        VariantClear(&result);
    }
    // Titles are compared without regard to case; a title that is not found gives -1.
    EXPECT_EQ(g_collection->FindIndex(_T("road SCENE")), 0);
    EXPECT_EQ(g_collection->FindIndex(_T("other")), -1);
    // The untitled document has no path: closing finds it by its new title.
    doc->OnCloseDocument();
    // The document counts as gone from here on, so only the collection and the template are asked.
    EXPECT_EQ(g_collection->GetCount(), 0);
    EXPECT_EQ(docTemplate_->GetFirstDocPosition(), nullptr);
}

TEST_F(DocumentTest, SavingWritesOnlyChangedSettingsAndReportsAFailedWrite) {
    ZuCOrbaneDoc* doc = NewDocument();
    ASSERT_NE(doc, nullptr);
    // Unchanged: nothing is written, and that is success.
    EXPECT_TRUE(doc->OnSaveDocument(nullptr));
    EXPECT_FALSE(std::filesystem::exists(g_settingsPath));
    // The modified flag alone decides whether a save writes; the scene itself has not changed
    // here.
    doc->SetSceneModified(TRUE);
    EXPECT_TRUE(doc->OnSaveDocument(nullptr));
    EXPECT_TRUE(std::filesystem::exists(g_settingsPath));
    // A folder that does not exist: the write fails and says so.
    g_settingsPath = (dir_ / "missing" / "exp.esd").string();
    doc->SetSceneModified(TRUE);
    EXPECT_FALSE(doc->OnSaveDocument(nullptr));
    // A failed write keeps the flag set, so the changes still count as unsaved.
    EXPECT_TRUE(doc->GetSceneModified());
    // Without the experiment support: the class library's memory exception.
    ZuCOrbaneDocServices services = ZuCOrbaneDoc::GetServices();
    // Only this entry is taken out of the copy; the others stay, because TearDown still closes the
    // document through them. The document is still modified from the failed write, so this save
    // has something to write.
    services.GetSettingsPath = nullptr;
    ZuCOrbaneDoc::SetServices(services);
    bool raised = false;
    try {
        doc->OnSaveDocument(nullptr);
    } catch (CMemoryException* e) {
        raised = true;
        // The class library throws exceptions as pointers, and whoever catches one has to delete
        // it.
        e->Delete();
    }
    EXPECT_TRUE(raised);
}

TEST_F(DocumentTest, AFailedConversionImportsNothingAndTheConvertedFileGoes) {
    const std::string scene = (dir_ / "road.wrl").string();
    std::ofstream(scene) << "#VRML V2.0 utf8\n";
    g_converted = (dir_ / "road.scn").string();
    g_conversionResult = FALSE; // a name, but no success
    EXPECT_EQ(docTemplate_->OpenDocumentFile(CString(scene.c_str())), nullptr);
    // Convert did create this file, so its absence shows that the failed opening removed it.
    EXPECT_FALSE(std::filesystem::exists(g_converted));
    EXPECT_EQ(g_collection->GetCount(), 0);
    EXPECT_EQ(docTemplate_->GetFirstDocPosition(), nullptr);
    // A missing file never reaches the conversion.
    EXPECT_EQ(docTemplate_->OpenDocumentFile(CString((dir_ / "none.wrl").string().c_str())),
              nullptr);
}

} // namespace

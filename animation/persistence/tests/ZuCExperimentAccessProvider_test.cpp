// Experiment access through the headless desk's experiment component, with a
// component application of the test program attached to the desk.
#include "ZuCAbstractComponentApp.h"
#include "ZuCExperimentAccessProvider.h"

#include "HostDesk.h"
#include "korvantini.h"

#include "win32/messagebox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Supplies just the overrides a component application needs here; the tests use it only to be
// attached to a desk.
class TestApp : public ZuCAbstractComponentApp {
public:
    TestApp() : ZuCAbstractComponentApp(RUNTIME_CLASS(ZuCInterfaceManager)) {}
    long DoForVisitor(ZuCObject*) override { return 0; }
    CString GetClassName() const override { return _T("Test Component"); }
};

// One object serves the whole program while each test has its own desk, so every attach in the
// fixture needs its matching release.
TestApp theApp;

// Answers a message box with IDOK at once, so a test that makes an error appear does not wait for
// a user.
struct NullSink : korvant::MessageSink {
    int ShowMessageBox(const korvant::MessageBoxRequest&) override { return IDOK; }
    void Beep(UINT) override {}
};

// Gives each test a fresh desk and provider with the application attached. The root variable is
// removed first, so a value from the caller's environment cannot change the results.
class ExperimentAccessTest : public ::testing::Test {
protected:
    ExperimentAccessTest() {
        ::unsetenv("KORVANT_ROOT");
        // The log is reached through free functions and outlives a test; clearing it keeps entries
        // of earlier tests from satisfying a search.
        korvant::fablor::ClearLog();
        theApp.AttachHost(desk.RemoteInterface());
        provider.InitErrorReporting(31, 1, desk.RemoteInterface());
    }
    // The destructor body runs before the members are destroyed, so the application lets go of the
    // desk while it still exists.
    ~ExperimentAccessTest() override { theApp.ReleaseComponent(); }

    korvant::hostdesk::HostDesk desk;
    ZuCExperimentAccessProvider provider;
};

} // namespace

TEST_F(ExperimentAccessTest, WithoutExperimentTheRootIsKorvantRoot) {
    EXPECT_EQ(provider.GetRootDirectory(), "");
    ::setenv("KORVANT_ROOT", "C:\\Korvant", 1);
    EXPECT_EQ(provider.GetRootDirectory(), "C:\\Korvant");
    // The root is cut off although its letter case differs: "c:\korvant\" matches "C:\Korvant"
    // plus the separator. The next check shows that a "/" in the relative part is kept as given.
    EXPECT_EQ(provider.GetRelativePath("c:\\korvant\\Scenes\\car.wrl"), "Scenes\\car.wrl");
    EXPECT_EQ(provider.GetAbsolutePath("Scenes/car.wrl"), "C:\\Korvant\\Scenes/car.wrl");
    EXPECT_EQ(ZuCExperimentAccessProvider::GetExperimentInterface(), nullptr);
    EXPECT_FALSE(provider.IsFileInExperiment("a.wrl"));
    EXPECT_FALSE(provider.AddFileToExperiment("a.wrl", "", 0));
    EXPECT_FALSE(provider.QueryExperimentFile("a.wrl"));
    ::unsetenv("KORVANT_ROOT");
}

// The host experiment logs calls as a position number plus arguments, so one comparison checks
// both the slot each provider method reaches and the order of the calls.
TEST_F(ExperimentAccessTest, CallsReachTheHostInterfacePositions) {
    auto& experiment = desk.EnableExperiment();
    experiment.rootDirectory = "/work/exp";
    experiment.queryResult = 1;
    EXPECT_EQ(provider.GetRootDirectory(), "/work/exp");
    EXPECT_TRUE(provider.AddFileToExperiment("scene.wrl", "second.ini", 0x70000));
    EXPECT_TRUE(provider.IsFileInExperiment("scene.wrl"));
    EXPECT_FALSE(provider.IsFileInExperiment("other.wrl"));
    EXPECT_TRUE(provider.QueryExperimentFile("q.wrl"));
    provider.ExperimentPathOperation("one");
    provider.ExperimentPathsOperation("a", "b");
    provider.ExperimentExtensionOperation("ext.wrl");
    EXPECT_EQ(experiment.calls,
              (std::vector<std::string>{"4", "24 scene.wrl", "31 scene.wrl", "31 other.wrl",
                                        "30 q.wrl", "25 one", "26 a b", "ext ext.wrl"}));
    ASSERT_EQ(experiment.files.size(), 1u);
    EXPECT_EQ(experiment.files[0].progId, "Orbane.Component");
    EXPECT_EQ(experiment.files[0].secondPath, "second.ini");
    EXPECT_EQ(experiment.files[0].flags, 0x70000);
    // With the extension withdrawn the call must end quietly: the last log entry is still the
    // earlier "ext ext.wrl", with none for "gone.wrl".
    experiment.offerExtension = false;
    provider.ExperimentExtensionOperation("gone.wrl");
    EXPECT_EQ(experiment.calls.back(), "ext ext.wrl");
}

// Goes through the raw method table, so adding or moving a virtual method in the interface fails
// here even where callers built from the same header would still work.
TEST_F(ExperimentAccessTest, PositionsAreTheHostVtableSlots) {
    desk.EnableExperiment().rootDirectory = "/slots";
    IKorvantExperiment* experiment = ZuCExperimentAccessProvider::GetExperimentInterface();
    ASSERT_NE(experiment, nullptr);
    // Called by slot number, as the host's binary interface is.
    using GetText = HRESULT (*)(IKorvantExperiment*, BSTR*);
    // The object's first pointer leads to its method table. Slots count from 0, and the object
    // itself is passed explicitly as the first argument.
    void** table = *reinterpret_cast<void***>(experiment);
    BSTR root = nullptr;
    ASSERT_EQ(reinterpret_cast<GetText>(table[4])(experiment, &root), S_OK);
    EXPECT_EQ(korvant::Utf8FromBstr(root), "/slots");
    // The returned string belongs to the caller and has to be freed here.
    SysFreeString(root);
    using IsIn = HRESULT (*)(IKorvantExperiment*, BSTR, LONG*);
    BSTR path = korvant::BstrFromUtf8("x");
    // Starts at -1 so that the 0 expected below proves the call wrote a result.
    LONG result = -1;
    ASSERT_EQ(reinterpret_cast<IsIn>(table[31])(experiment, path, &result), S_OK);
    EXPECT_EQ(result, 0);
    SysFreeString(path);
    // GetExperimentInterface handed out a reference, which is given back here.
    experiment->Release();
}

TEST_F(ExperimentAccessTest, HostErrorsOnAddAreShownAndTurnIntoFalse) {
    auto& experiment = desk.EnableExperiment();
    NullSink sink;
    korvant::ScopedMessageSink quiet(sink);
    // An id the host's error module knows: one the provider set itself.
    const DWORD id = provider.ReportIniResult(korvant::ini::kCannotWrite, 0);
    experiment.addErrorId = static_cast<LONG>(id);
    EXPECT_FALSE(provider.AddFileToExperiment("scene.wrl", "", 0));
    EXPECT_TRUE(experiment.files.empty());
    bool shown = false;
    // 1014 is the number for kCannotWrite, the error whose id was handed to the host experiment
    // above.
    for (const std::string& line : korvant::fablor::LogEntries())
        shown = shown || line.find("#1014") != std::string::npos;
    EXPECT_TRUE(shown);
}

TEST_F(ExperimentAccessTest, IniResultsMapToErrorNumbers) {
    // Code 0 is no error, so the second argument comes back unchanged.
    EXPECT_EQ(provider.ReportIniResult(0, 7), 7u);
    struct Case {
        long code;
        UINT number;
    };
    // kCannotWrite and kSectionNotFound share 1014, so the number alone does not tell these two
    // apart.
    for (const Case& c :
         {Case{korvant::ini::kAlreadyOpen, 1001}, Case{korvant::ini::kCannotOpen, 1002},
          Case{korvant::ini::kOutOfMemory, 1003}, Case{korvant::ini::kEndOfFile, 1004},
          Case{korvant::ini::kReadError, 1005}, Case{korvant::ini::kLineTooLong, 1006},
          Case{korvant::ini::kEmptySectionName, 1007}, Case{korvant::ini::kMissingBracket, 1008},
          Case{korvant::ini::kKeyNotFound, 1010}, Case{korvant::ini::kCannotWrite, 1014},
          Case{korvant::ini::kSectionNotFound, 1014}}) {
        const DWORD id = provider.ReportIniResult(c.code, 0x00050009);
        korvant::fablor::ErrorEntry entry;
        // The low 16 bits of the returned id are the key for the lookup.
        ASSERT_TRUE(korvant::fablor::FindError(id & 0xFFFF, entry)) << c.code;
        EXPECT_EQ(entry.number, c.number);
        // Only the low half of the second argument arrives: 0x00050009 & 0xFFFF is 9, and the 5 is
        // dropped.
        EXPECT_EQ(entry.related, 9u);
        EXPECT_EQ(entry.errorClass, ZuERR_CLASS_INFORMATION);
        EXPECT_EQ(entry.subModule, 1);
    }
}

TEST(ExperimentSingleton, GetInstanceReturnsTheSameObject) {
    EXPECT_EQ(ZuCSingletonExperimentAccessProvider::GetInstance(),
              ZuCSingletonExperimentAccessProvider::GetInstance());
}

// No file "x" is set up; the base class gives these answers without one.
TEST(ExperimentSupporter, BaseAnswers) {
    ZuCExperimentSupporter supporter;
    EXPECT_EQ(supporter.DeleteFile("x"), 1);
    EXPECT_EQ(supporter.QueryFileSecond("x"), 2);
    EXPECT_EQ(supporter.GetStateWord(), 0);
}

// The defaults of the component application base and its interface manager.
#include "ZuCAbstractComponentApp.h"

#include "HostDesk.h"
#include "dispatchtools.h"

#include <gtest/gtest.h>

namespace {

// The runtime class passed in decides whether GetInterfaceManager can build a manager: with null
// it throws, with ZuCInterfaceManager's class it returns one.
class TestApp : public ZuCAbstractComponentApp {
public:
    explicit TestApp(CRuntimeClass* manager) : ZuCAbstractComponentApp(manager) {}
    long DoForVisitor(ZuCObject*) override { return 0; }
    CString GetClassName() const override { return _T("Test"); }
};

// A host interface that counts its references.
class CountingHost : public korvant::hostdesk::DispatchObject {
public:
    // Release returns the count left after it, so the pair reads the count and leaves it
    // unchanged. The caller must hold a reference of its own, or the Release would be the last
    // one.
    ULONG References() {
        AddRef();
        return Release();
    }
};

// Can be created from its runtime class but doesn't derive from ZuCIdleProcessingBase, so a
// refusal is about its type and not about failing creation.
class NotIdle : public CObject {
    DECLARE_DYNCREATE(NotIdle)
};

class CountingIdle : public ZuCIdleProcessingBase {
    DECLARE_DYNCREATE(CountingIdle)
public:
    BOOL OnIdle(LONG) override {
        ++calls;
        return TRUE;
    }
    // Static because the object is made from its runtime class and the test holds no pointer to
    // it. It outlives each instance, so a test must zero it before counting.
    static inline int calls = 0;
};

} // namespace

IMPLEMENT_DYNCREATE(NotIdle, CObject)
IMPLEMENT_DYNCREATE(CountingIdle, ZuCIdleProcessingBase)

TEST(ComponentApp, ReleasingTwiceReleasesTheHostOnce) {
    TestApp app(nullptr);
    auto* host = new CountingHost;
    app.AttachHost(host);
    // One reference comes from new, the other from AttachHost.
    EXPECT_EQ(host->References(), 2u);
    app.ReleaseComponent();
    EXPECT_EQ(host->References(), 1u);
    app.ReleaseComponent();
    EXPECT_EQ(host->References(), 1u);
    // ReleaseComponent has already given up the app's reference, so attaching null must not
    // release again. The last reference is the test's own.
    app.AttachHost(nullptr);
    EXPECT_EQ(app.GetRemoteInterface().m_lpDispatch, nullptr);
    host->Release();
}

TEST(ComponentApp, WaitCursorGoesToTheHostOnlyOnceKnown) {
    TestApp app(nullptr);
    // Called with no host set, this must do nothing and leave nothing pending: the count below is
    // 1, not 2.
    app.DoWaitCursor(1);
    korvant::hostdesk::HostDesk desk;
    app.SetHostApplication(&desk.Application());
    app.DoWaitCursor(1);
    EXPECT_EQ(desk.Application().m_nWaitCursorCount, 1);
    EXPECT_TRUE(app.InitInstance());
    // InitInstance clears the host application, so a host set before it is lost and has to be set
    // again afterwards.
    EXPECT_EQ(app.GetHostApplication(), nullptr);
}

TEST(ComponentApp, DefaultsAndActivation) {
    TestApp app(nullptr);
    EXPECT_EQ(app.GetComponentName(), "Orbane.Component");
    EXPECT_EQ(app.GetNumberOfDocTemplates(), 0);
    EXPECT_EQ(app.GetToolWindowClass(0), nullptr);
    EXPECT_EQ(app.GetComponentInterface(IID_IDispatch), nullptr);
    EXPECT_EQ(app.GetNavigatorTabName(), "");
    EXPECT_FALSE(app.IsActive());
    app.Activate();
    EXPECT_TRUE(app.IsActive());
    app.Deactivate();
    EXPECT_FALSE(app.IsActive());
    bool raised = false;
    try {
        // With no manager class there is nothing to create, and the exception arrives by pointer,
        // so the handler must call Delete on it.
        app.GetInterfaceManager();
    } catch (CNotSupportedException* e) {
        raised = true;
        e->Delete();
    }
    EXPECT_TRUE(raised);
}

TEST(ComponentApp, HelpGoesToTheHostOrNowhere) {
    TestApp app(nullptr);
    app.ShowHelp(_T("orbane.chm"), 12, nullptr); // no host: dropped
    korvant::hostdesk::HostDesk desk;
    app.AttachHost(desk.RemoteInterface());
    app.ShowHelp(_T("orbane.chm"), 12, nullptr);
    // One entry, not two: the call made without a host was not queued for later delivery.
    ASSERT_EQ(desk.received.size(), 1u);
    EXPECT_EQ(desk.received[0].code, 7);
    EXPECT_EQ(desk.received[0].helpFile, "orbane.chm");
    EXPECT_EQ(desk.received[0].value2, 12);
    // The desk is declared after the app and is destroyed first, so the app lets go of the host
    // while it still exists.
    app.ReleaseComponent();
}

TEST(InterfaceManager, IdleProcessingIsAdvisedAndDroppedOnReset) {
    korvant::hostdesk::HostDesk desk;
    TestApp app(RUNTIME_CLASS(ZuCInterfaceManager));
    auto* manager = static_cast<ZuCInterfaceManager*>(app.GetInterfaceManager());
    // Without an advised object a reset only resets the base.
    manager->Reset();
    manager->Initialize(desk.RemoteInterface());
    // Both refusals must leave nothing registered, which the count of exactly one idle object
    // after the accepted call confirms.
    EXPECT_FALSE(manager->AdviseIdleProcessing(nullptr));
    EXPECT_FALSE(manager->AdviseIdleProcessing(RUNTIME_CLASS(NotIdle)));
    ASSERT_TRUE(manager->AdviseIdleProcessing(RUNTIME_CLASS(CountingIdle)));
    EXPECT_EQ(desk.idleObjects(), 1);
    CountingIdle::calls = 0;
    desk.RunIdle(4);
    EXPECT_EQ(CountingIdle::calls, 4);
    // Reset undoes the advice as well as Initialize: the desk loses the idle object and the
    // manager drops its pointers to both the object and the application.
    manager->Reset();
    EXPECT_EQ(desk.idleObjects(), 0);
    EXPECT_EQ(manager->GetIdleProcessing(), nullptr);
    EXPECT_EQ(manager->GetApplication().m_lpDispatch, nullptr);
}

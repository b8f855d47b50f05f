// The desk's probe into a scene document's window (SceneWindowProbe.h),
// answered by the document.
#pragma once

#include "SceneWindowProbe.h"

class ZuCOrbaneDoc;
class ZuCChildFrame;

// Holds a plain pointer to the document and neither counts a reference to it nor deletes it, so
// the probe can be used just as long as that document lives.
class ZuCSceneWindowProbe : public IKorvantSceneWindow {
public:
    explicit ZuCSceneWindowProbe(ZuCOrbaneDoc* pDoc) : m_pDoc(pDoc) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD_(LONG, GetViewCount)() override;
    STDMETHOD(GetView)
    (LONG lPane, BSTR* pName, LONG* pRect, LONG* pEnabled, LONG* pActive) override;
    STDMETHOD(Resize)(LONG lWidth, LONG lHeight) override;
    STDMETHOD(Key)(LONG lPane, LONG lVirtualKey, LONG lModifiers) override;
    STDMETHOD(Click)(LONG lPane) override;
    STDMETHOD(Snapshot)(BSTR folder, LONG* pWritten) override;
    STDMETHOD(Drag)(LONG lPane, LONG x0, LONG y0, LONG x1, LONG y1, LONG lFrames) override;

private:
    // The frame is looked up when a method needs it; the one stored member is the document.
    ZuCChildFrame* Frame() const;
    ZuCOrbaneDoc* m_pDoc;
};

// Visitors over the scene's object tree and the commands that drive them:
// the iterate command walks a subtree and runs another command on each
// object; the clear-scene command tears a scene down (what the document runs
// when it closes or reloads its scene).
#pragma once

#include "PnKrnl.h"

#include "mfc/afx.h"

class ZuCVistrelAbstractObject;
class ZuCScene3D;

class ZuCAbstractVisitor : public ZuCObject {
public:
    ~ZuCAbstractVisitor() override = default;
    long Visit(ZuCTolvaneObject*) override { return 1; }

    virtual BOOL VisitBodiesRoot(ZuCVistrelAbstractObject*) { return TRUE; } // 5
    virtual BOOL VisitBody(ZuCVistrelAbstractObject*) { return TRUE; }       // 6
    virtual BOOL VisitObject(ZuCVistrelAbstractObject*) { return TRUE; }     // 7
    virtual BOOL VisitOther1(ZuCVistrelAbstractObject*) { return TRUE; }     // 8
    virtual BOOL VisitOther2(ZuCVistrelAbstractObject*) { return TRUE; }     // 9
    virtual BOOL VisitOther3(ZuCVistrelAbstractObject*) { return TRUE; }     // 10
};

template <class T> class ZuCCommand : public CObject {
public:
    ~ZuCCommand() override = default;
    virtual BOOL Execute(T* pObject, BOOL* pContinue) = 0;
};

class ZuCIterateBodiesCommand : public ZuCCommand<ZuCVistrelAbstractObject> {
public:
    void Init(ZuCCommand<ZuCVistrelAbstractObject>* pInner, BYTE bPostOrder);
    BOOL Execute(ZuCVistrelAbstractObject* pObject, BOOL* pContinue) override;

private:
    ZuCCommand<ZuCVistrelAbstractObject>* m_pInner = nullptr;
    BYTE m_bPostOrder = 1;
};

class ZuCClearSceneCommand : public ZuCCommand<ZuCVistrelAbstractObject> {
public:
    explicit ZuCClearSceneCommand(ZuCScene3D* pScene) : m_pScene(pScene) {}
    BOOL Execute(ZuCVistrelAbstractObject* pObject, BOOL* pContinue) override;
    void ClearScene();

    class ZuCClearSceneVisitor : public ZuCAbstractVisitor {
    public:
        BOOL VisitBodiesRoot(ZuCVistrelAbstractObject* pObject) override;
        BOOL VisitBody(ZuCVistrelAbstractObject* pObject) override;
    };

private:
    ZuCClearSceneVisitor m_Visitor;
    ZuCScene3D* m_pScene;
};

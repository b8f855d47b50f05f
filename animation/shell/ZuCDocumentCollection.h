// The automation collection of the open scene documents, returned by the
// component interface's "Documents" and kept by the application object. It
// is also the component's register of open documents: a document adds
// itself on open and removes itself on close, and "the" document is the
// collection's first entry.
#pragma once

#include "ZuCOrbaneDoc.h"
#include "ZuCVistrelAbstractObject.h"

class ZuCDocumentCollection : public ZuCListBasedCollectionEx<ZuCOrbaneDoc> {
public:
    // The template is the application's first document template (not owned).
    explicit ZuCDocumentCollection(CDocTemplate* pTemplate) : m_pTemplate(pTemplate) {}

    // Closes the template's documents, then goes.
    void OnFinalRelease() override;
    void Remove(VARIANT index) override;
    // A document of this program is appended; any text opens a new untitled
    // document through the template (which adds itself).
    IDispatch* Add(VARIANT item) override;
    // Position of the first document whose title, or else path name, equals
    // the text (case-insensitive); -1 when none.
    long FindIndex(const CString& strText);
    // The first document; null when none is open.
    ZuCOrbaneDoc* GetFirstDocument();
    // Unlinks every entry without releasing it (the documents are gone).
    void UnlinkAll() { m_List.RemoveAll(); }
    CDocTemplate* GetTemplate() const { return m_pTemplate; }

private:
    CDocTemplate* m_pTemplate;
};

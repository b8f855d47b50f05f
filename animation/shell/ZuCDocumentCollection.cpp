/*
 * Fits the list-based collection to open documents: lookups walk the list from its head, an item
 * the base class does not take may open a new document, and the final release closes the
 * template's documents.
 */
#include "ZuCDocumentCollection.h"

void ZuCDocumentCollection::OnFinalRelease() {
    // Documents remove themselves from this collection as they close, so this must come before the
    // base class ends the object.
    if (m_pTemplate)
        m_pTemplate->CloseAllDocuments(TRUE);
    ZuCListBasedCollectionEx<ZuCOrbaneDoc>::OnFinalRelease();
}

void ZuCDocumentCollection::Remove(VARIANT index) {
    ZuCListBasedCollectionEx<ZuCOrbaneDoc>::Remove(index);
    VariantClear(&index);
}

IDispatch* ZuCDocumentCollection::Add(VARIANT item) {
    if (IDispatch* added = ZuCListBasedCollectionEx<ZuCOrbaneDoc>::Add(item))
        return added;
    if (item.vt != VT_BSTR || m_pTemplate == nullptr)
        return nullptr;
    auto* doc = dynamic_cast<ZuCOrbaneDoc*>(m_pTemplate->OpenDocumentFile(nullptr, TRUE));
    // TRUE adds a reference, which the caller then owns.
    return doc ? doc->GetIDispatch(TRUE) : nullptr;
}

long ZuCDocumentCollection::FindIndex(const CString& strText) {
    long index = 0;
    POSITION pos = m_List.GetHeadPosition();
    while (pos) {
        ZuCOrbaneDoc* doc = m_List.GetNext(pos);
        if (!doc->GetTitle().IsEmpty() && doc->GetTitle().CompareNoCase(strText) == 0)
            return index;
        if (doc->GetPathName().CompareNoCase(strText) == 0)
            return index;
        ++index;
    }
    return -1;
}

ZuCOrbaneDoc* ZuCDocumentCollection::GetFirstDocument() {
    return m_List.IsEmpty() ? nullptr : m_List.GetHead();
}

/*
 * Keeps heap-allocated sheets in a vector searched by block handle. Closing a dialog's window
 * leaves its entry in place, so Open tells three cases apart: no entry, an entry whose window is
 * gone, and one still on screen. Delete and Clear drop the entries first and then let each sheet
 * choose the moment it is freed.
 */
#include "DialogRegistry.h"

namespace {

// Arrays a MEX function allocates are freed when it returns, and the dialog outlives that call.
mxArray* PersistentCopy(const mxArray* array) {
    mxArray* copy = mxDuplicateArray(array);
    mexMakeArrayPersistent(copy);
    return copy;
}

} // namespace

DialogRegistry::~DialogRegistry() {
    Clear();
}

void DialogRegistry::Open(double blockHandle, const mxArray* dialogInfo,
                          const mxArray* blockParameters) {
    Entry* entry = nullptr;
    for (Entry& e : m_Entries)
        if (e.blockHandle == blockHandle) {
            entry = &e;
            break;
        }
    if (!entry) {
        const CString caption = FieldText(MxField(dialogInfo, "common"), "namDialog");
        mexLock();
        mxArray* info = PersistentCopy(dialogInfo);
        mxArray* parameters = PersistentCopy(blockParameters);
        auto* sheet = new QuorvCPropertySheet(caption);
        m_Entries.push_back(Entry{sheet, 0, blockHandle});
        sheet->Attach(info, parameters);
        sheet->CreateSheet();
        sheet->SetForegroundWindow();
        return;
    }
    QuorvCPropertySheet* sheet = entry->sheet;
    if (!IsWindow(sheet->m_hWnd)) {
        sheet->Attach(PersistentCopy(dialogInfo), PersistentCopy(blockParameters));
        sheet->CreateSheet();
    }
    sheet->SetForegroundWindow();
}

void DialogRegistry::Delete(double blockHandle) {
    for (size_t i = 0; i < m_Entries.size();) {
        if (m_Entries[i].blockHandle != blockHandle) {
            ++i;
            continue;
        }
        QuorvCPropertySheet* sheet = m_Entries[i].sheet;
        // After the erase the next entry sits in slot i, so i is not advanced.
        m_Entries.erase(m_Entries.begin() + static_cast<long>(i));
        sheet->DeleteWhenIdle();
        mexUnlock();
    }
}

void DialogRegistry::Clear() {
    std::vector<Entry> entries;
    // Swapped out first, so the registry is already empty while the sheets are destroyed.
    entries.swap(m_Entries);
    for (Entry& e : entries)
        e.sheet->DeleteWhenIdle();
}

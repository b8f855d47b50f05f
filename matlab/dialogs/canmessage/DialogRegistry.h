// The open-dialog registry of Brasque: one block dialog per block handle.
#pragma once

#include "QuorvCPropertySheet.h"

#include <vector>

class DialogRegistry {
public:
    struct Entry {
        QuorvCPropertySheet* sheet; // owned
        int reserved;               // always 0
        double blockHandle;
    };

    DialogRegistry() = default;
    ~DialogRegistry();
    DialogRegistry(const DialogRegistry&) = delete;
    DialogRegistry& operator=(const DialogRegistry&) = delete;

    // Opens the block's dialog on copies of the two structs, or shows the one
    // that is open; locks the MEX file once per entry.
    void Open(double blockHandle, const mxArray* dialogInfo, const mxArray* blockParameters);
    // Closes and forgets the block's dialog; unlocks. A sheet whose handler
    // runs goes when the handler has returned.
    void Delete(double blockHandle);
    // Everything goes, without unlocking (the MEX file is being unloaded).
    void Clear();
    const std::vector<Entry>& Entries() const { return m_Entries; }

private:
    std::vector<Entry> m_Entries;
};

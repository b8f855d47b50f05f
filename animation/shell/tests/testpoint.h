// The live data point of the data-path tests, served by a plug-in library
// registered as the kind Hardware: its stream text is the number of frames
// it delivers (time stamps 0.04 s apart). It counts opens and closes, can be
// told to fail opening, and keeps the mode of its last channel settings.
#pragma once

#include "mfc/dialogs.h"
#include "test_datapoint.h"

#include <cstdlib>

// The mode of the last channel settings of any point of the library, kept
// past the point's life (the router deletes its recording point).
long& LastModeSlot();

class LivePoint : public TestDataPoint {
public:
    LivePoint(IDispatch* pOwner, const CString& strName)
        : TestDataPoint(pOwner, strName, true, true) {}

    BOOL SetChannelProperties(const CString& strType, const CString& strStream,
                              long lMode) override {
        lastMode = lMode;
        LastModeSlot() = lMode;
        if (!TestDataPoint::SetChannelProperties(strType, strStream, lMode))
            return FALSE;
        m_data.clear();
        const long n = std::strtol(CStringA(strStream).GetString(), nullptr, 10);
        for (long k = 0; k < n; ++k)
            m_data.push_back(0.04 * k);
        return TRUE;
    }
    BOOL OpenConnection() override {
        ++openCount;
        if (failOpen) {
            OnErrorEx(1, ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 350, GetStream(), CString());
            return FALSE;
        }
        return TestDataPoint::OpenConnection();
    }
    void CloseConnection() override {
        ++closeCount;
        TestDataPoint::CloseConnection();
    }
    // A page on the component's template "Hardware" (6216); the caller owns it.
    CPropertyPage* GetPropertyPage() override { return new CPropertyPage(6216); }

    int openCount = 0;
    int closeCount = 0;
    bool failOpen = false;
    long lastMode = 0;
};

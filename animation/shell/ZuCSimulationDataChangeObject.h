// The observer interface through which the data-point router tells the
// player and diagnostic panels about new frames, mode and command changes
// and configuration changes. Every operation does nothing here; a panel's
// change object forwards to its panel while the panel's window exists.
#pragma once

#include "mfc/afx.h"

class ZuCSimulationDataFrame;

class ZuCSimulationDataChangeObject {
public:
    ZuCSimulationDataChangeObject() = default;
    virtual ~ZuCSimulationDataChangeObject();

    // The list of data points changed (the router passes 1).
    virtual void OnDataPointsChanged(int nValue);
    // 0 when streaming started, otherwise the player's mode.
    virtual void OnModeChanged(int nMode);
    virtual void OnPlayerCommandChanged(const CString& strName, int nCommand);
    // The frame may be null (a source that delivered nothing).
    virtual void OnNewFrame(const CString& strName, ZuCSimulationDataFrame* pFrame,
                            unsigned long uRecentIndex);
    virtual void OnConfigurationChanged(const CString& strText);
    virtual void OnConfigurationCleared(const CString& strText);
    virtual void OnConfigurationText(const CString& strText);
};

/*
 * Gives each notification an empty body, so a derived change object overrides just those it needs.
 * The virtual destructor lets such an object be deleted through a pointer to this base.
 */
#include "ZuCSimulationDataChangeObject.h"

ZuCSimulationDataChangeObject::~ZuCSimulationDataChangeObject() = default;

void ZuCSimulationDataChangeObject::OnDataPointsChanged(int) {}

void ZuCSimulationDataChangeObject::OnModeChanged(int) {}

void ZuCSimulationDataChangeObject::OnPlayerCommandChanged(const CString&, int) {}

void ZuCSimulationDataChangeObject::OnNewFrame(const CString&, ZuCSimulationDataFrame*,
                                               unsigned long) {}

void ZuCSimulationDataChangeObject::OnConfigurationChanged(const CString&) {}

void ZuCSimulationDataChangeObject::OnConfigurationCleared(const CString&) {}

void ZuCSimulationDataChangeObject::OnConfigurationText(const CString&) {}

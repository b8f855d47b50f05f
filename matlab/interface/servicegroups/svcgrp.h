// The service-group capture manager of SDF systems of Alvor boards: one
// service group per name a command has used, and the current group that
// commands naming none work on.
#pragma once

#include "svc_group.h"

#include <cstdint>
#include <string>
#include <vector>

class CMpSystem;

struct SvcServiceCpu {
    std::string cpu;
    int number = 0;
    double step = 0;
};
struct SvcServiceInfo {
    std::string name;
    std::vector<SvcServiceCpu> cpus;
};

using SvcGroupMap = CMap<CStringA, const char*, CServiceGroup*, CServiceGroup*>;

class CServiceGroupManager {
public:
    explicit CServiceGroupManager(CMpSystem* system) : system_(system) {}
    CServiceGroupManager(const CServiceGroupManager&) = delete;
    CServiceGroupManager& operator=(const CServiceGroupManager&) = delete;
    virtual ~CServiceGroupManager();

    // Chooses the current group; 0, or 300 without a system.
    std::int32_t Init();
    // The named group; created when absent and create is set, else error 47.
    CServiceGroup* Lookup(const std::string& name, bool create);
    // Empty name: the current group.
    CServiceGroup* Group(const std::string& name, bool create) {
        return Lookup(name.empty() ? current_ : name, create);
    }
    const std::string& Current() const { return current_; }
    CMpSystem* System() const { return system_; }
    std::vector<SvcServiceInfo> ShowServices() const;

private:
    CServiceGroup* Create(const std::string& name, bool fill_default);

    std::string current_;
    CMpSystem* system_ = nullptr;
    SvcGroupMap groups_;
};

// The manager of the open SDF system (null when there is none).
CServiceGroupManager* svcgrp_manager();
std::int32_t svcgrp_create_manager();
void svcgrp_delete_manager();

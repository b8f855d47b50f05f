/*
 * Owns the single service-group manager of the open system and the groups it holds by name.
 * Creating the manager picks a current group from the services of the master processor, or falls
 * back to a default one. Commands then reach groups through Lookup, which can create a missing
 * group on first use. The groups live until the manager is deleted or replaced.
 */
#include "svcgrp.h"

#include "Zucoml32.h"
#include "commands/sarnic_errors.h"
#include "multiprocessing/mp_system.h"

#include <cfloat>
#include <memory>

namespace {

std::unique_ptr<CServiceGroupManager> manager;

} // namespace

CServiceGroupManager* svcgrp_manager() {
    return manager.get();
}

std::int32_t svcgrp_create_manager() {
    // The old manager and its groups are destroyed before the new one is built. The new one is
    // installed before Init runs, so it stays in place even when Init raises or returns 300.
    manager.reset();
    manager = std::make_unique<CServiceGroupManager>(mp_system_sdf());
    // A board whose application cannot capture (an old host service, no time
    // stamps) raises its error here, while the system is opened.
    return manager->Init();
}

void svcgrp_delete_manager() {
    manager.reset();
}

CServiceGroupManager::~CServiceGroupManager() {
    POSITION pos = groups_.GetStartPosition();
    while (pos) {
        CStringA key;
        CServiceGroup* g = nullptr;
        // The map holds plain pointers that the manager owns. GetNextAssoc moves pos on before the
        // group is deleted, so the walk does not depend on the deleted entry.
        groups_.GetNextAssoc(pos, key, g);
        delete g;
    }
    groups_.RemoveAll();
}

// The name must not be in the map yet: SetAt would overwrite the old pointer without deleting its
// group. Lookup checks this first, and Init runs on a new manager.
CServiceGroup* CServiceGroupManager::Create(const std::string& name, bool fill_default) {
    auto g = std::make_unique<CServiceGroup>();
    g->SetSystem(system_);
    g->SetName(name);
    // Inserted before it is filled: a failing capture leaves the group in
    // the map, as every failure here leaves what it made.
    CServiceGroup* raw = g.release();
    groups_.SetAt(name.c_str(), raw);
    if (fill_default)
        raw->FillDefault();
    else
        raw->FillFromSystem();
    return raw;
}

CServiceGroup* CServiceGroupManager::Lookup(const std::string& name, bool create) {
    CServiceGroup* g = nullptr;
    if (groups_.Lookup(name.c_str(), g))
        return g;
    if (!create)
        svc_raise(47, name);
    return Create(name, false);
}

std::int32_t CServiceGroupManager::Init() {
    if (!system_)
        return 300;
    const MpProcessorInfo* master = nullptr;
    // ForEach has no early exit, so the !master test keeps the first processor whose address table
    // has the symbol.
    system_->ForEach([&master](MpProcessorInfo& p) {
        std::uint32_t address = 0;
        if (!master && p.table && VAR_get_addr("__ZuMaster", &address, p.table) == 0)
            master = &p;
    });
    std::string chosen;
    if (master && master->services && master->services->entry_count > 0) {
        const TrcServiceList* list = master->services;
        std::string first;
        double smallest = DBL_MAX;
        bool unnamed = false;
        for (std::int32_t k = 0; k < list->entry_count; ++k) {
            const TrcServiceEntry* e = list->entries[k];
            if (!e)
                continue;
            // One service without an alias discards the whole choice, even if named ones came
            // before it, and leads to the default group.
            if (!e->alias || !*e->alias) {
                unnamed = true;
                break;
            }
            if (first.empty())
                first = e->alias;
            // The shortest nonzero period wins, and the earlier entry wins a tie: periods 0.01,
            // 0.001 and 0 choose the second. If no entry has a usable period, the first alias is
            // taken.
            if (e->period != 0 && e->period < smallest) {
                smallest = e->period;
                chosen = e->alias;
            }
        }
        if (unnamed)
            chosen.clear();
        else if (chosen.empty())
            chosen = first;
    }
    const bool fill_default = chosen.empty();
    current_ = fill_default ? "ServiceNumber1" : chosen;
    try {
        Create(current_, fill_default);
    } catch (const SarnicError&) {
        // Unlike a group made by a command, the initial group is not kept after a failure. It
        // leaves the map before it is deleted, so the manager's destructor cannot delete it again.
        CServiceGroup* g = nullptr;
        if (groups_.Lookup(current_.c_str(), g)) {
            groups_.RemoveKey(current_.c_str());
            delete g;
        }
        throw;
    }
    return 0;
}

std::vector<SvcServiceInfo> CServiceGroupManager::ShowServices() const {
    std::vector<SvcServiceInfo> out;
    if (!system_)
        svc_raise(300);
    system_->ForEach([&out](MpProcessorInfo& p) {
        const TrcServiceList* list = p.services;
        if (!list)
            return;
        for (std::int32_t k = 0; k < list->entry_count; ++k) {
            const TrcServiceEntry* e = list->entries[k];
            if (!e || !e->alias || !*e->alias)
                continue;
            SvcServiceInfo* info = nullptr;
            for (SvcServiceInfo& i : out)
                if (i.name == e->alias)
                    info = &i;
            if (!info) {
                // The list stops growing at 100 names, but the loop goes on so that names already
                // listed still collect their further processors.
                if (out.size() >= 100)
                    continue;
                out.push_back(SvcServiceInfo{e->alias, {}});
                info = &out.back();
            }
            // The number is the 1-based position in the processor's own list, with skipped entries
            // counted: a null entry followed by "A" gives "A" the number 2.
            info->cpus.push_back(SvcServiceCpu{p.name, k + 1, e->period});
        }
    });
    return out;
}

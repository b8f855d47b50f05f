// A service group: the captures of every processor that declares a service
// of the group's name, their options, the frame of each capture, arming and
// the states of the group, and the fetch that puts every processor's samples
// on one time axis.
#pragma once

#include "mfc/mfcmap.h"
#include "mfc/mfcstring.h"
#include "svc_capture.h"

#include <cstdint>
#include <string>
#include <vector>

class CMpSystem;
struct MpProcessorInfo;

using SvcCaptureMap = CMap<CStringA, const char*, CServiceCapture*, CServiceCapture*>;

struct SvcSignalData {
    std::string name;
    int length = 0;
    std::vector<double> values; // samples x length, column-major
};
struct SvcProcessorData {
    std::string name;
    std::vector<double> time;
    std::vector<SvcSignalData> signals;
};
struct SvcFetchResult {
    bool is_matrix = true;
    int rows = 0;
    int columns = 0;
    std::vector<double> matrix; // rows x columns, column-major
    std::vector<SvcProcessorData> elements;
};

// One row of a trace-variable descriptor, as the MEX layer read it.
struct SvcVarRow {
    std::int32_t type = 0;
    std::uint32_t address = 0;
    std::int32_t offset = 0;
    int length = 1;
    std::string name;
    std::string cpu;
};

class CServiceGroup {
public:
    CServiceGroup() = default;
    CServiceGroup(const CServiceGroup&) = delete;
    CServiceGroup& operator=(const CServiceGroup&) = delete;
    virtual ~CServiceGroup();

    void SetSystem(CMpSystem* system);
    void SetName(const std::string& name) { name_ = name; }
    const std::string& Name() const { return name_; }
    CCaptureOptions& Options() { return options_; }
    void FillFromSystem();
    void FillDefault();

    CServiceCapture* Find(const std::string& cpu) const;
    // The capture of a processor named by the caller (lower-cased), created
    // with the given service and step size when the group lacks it (106 when
    // the system does not know the processor).
    CServiceCapture* CaptureFor(const std::string& cpu, int service, double step);
    void Store(CServiceCapture* capture);

    void SetTraceVars(const std::vector<SvcVarRow>& rows);
    void SetTriggerVariable(std::unique_ptr<CTraceVar> var);
    void CheckTriggerProcessor();
    void RecomputeFramesFromSamples();
    void RecomputeFramesFromTimes();

    int Start();
    void StopAll();
    int TriggerState();
    int CaptureState();
    CServiceCapture* FindReference();
    SvcFetchResult Fetch(int s, int n);

    void DecodeMatrix(CServiceCapture& c, const std::vector<std::uint32_t>& block, int count,
                      SvcFetchResult& out, double origin) const;
    void DecodeStruct(CServiceCapture& c, const std::vector<std::uint32_t>& block, int count,
                      SvcProcessorData& out, double origin);

    // Captures in map order.
    template <class F> void ForEach(F f) const {
        POSITION pos = captures_.GetStartPosition();
        while (pos) {
            CStringA key;
            CServiceCapture* c = nullptr;
            captures_.GetNextAssoc(pos, key, c);
            f(*c);
        }
    }
    int CaptureCount() const { return static_cast<int>(captures_.GetCount()); }
    int VariableCount() const { return variable_count_; }
    int ElementCount() const { return element_count_; }
    int ArmedCount() const { return armed_count_; }
    double TimeOrigin() const { return time_origin_; }

private:
    std::string name_;
    CMpSystem* system_ = nullptr;
    CCaptureOptions options_;
    int variable_count_ = 0;
    int element_count_ = 0;
    int armed_count_ = 0;
    double time_origin_ = 0;
    double window_start_ = 0;
    double window_end_ = 0;
    bool first_fetch_ = true;
    const CServiceCapture* reference_ = nullptr;
    SvcCaptureMap captures_;
};

// The values of one record, in record order, as doubles.
void svc_decode_record(const CTraceVarList& vars, const std::uint32_t* record,
                       std::vector<double>& values);

// The capture of one processor in a service group: its traced elements, the
// word program it runs in the processor's host service (with the distributed
// trigger), its life on the board (version check, arming, reservation,
// states, removal) and the reading of its buffer.
#pragma once

#include "capture/capture_gen.h"
#include "capture/capture_stream.h"
#include "svc_io.h"
#include "svc_options.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct VAR_AddrTable;

// Size classes in record order.
enum SvcClass { SVC_64, SVC_64P, SVC_32, SVC_32P, SVC_16, SVC_16P, SVC_8, SVC_8P };
int svc_class_of(std::int32_t type); // -1: cannot be traced

class CTraceVarList {
public:
    virtual ~CTraceVarList() = default;
    // Appends one element per index; raises 35 for a type that cannot be traced.
    void Add(std::int32_t type, std::uint32_t address, std::int32_t offset, int length,
             const std::string& name, const std::string& cpu, int& group_variables,
             int& group_elements);
    void Clear();
    const CTraceVar* Get(int cls, int index) const;
    int Count(int cls) const { return static_cast<int>(classes_[cls].size()); }
    int ElementCount() const { return element_count_; }
    int VariableCount() const { return variable_count_; }
    // Elements in record order.
    std::vector<const CTraceVar*> InRecordOrder() const;

private:
    std::array<std::vector<std::unique_ptr<CTraceVar>>, 8> classes_;
    int element_count_ = 0;
    int variable_count_ = 0;
};

class CServiceProgram {
public:
    CServiceProgram() = default;
    CServiceProgram(const CServiceProgram&) = delete;
    CServiceProgram& operator=(const CServiceProgram&) = delete;

    // 0 installed, 1 nothing loaded or refused, 2 communication failure, 3 no
    // free instance (the board's -4).
    virtual int Install(int service);
    virtual int Generate(std::uint32_t buffer, int sample_count, int offset);
    virtual ~CServiceProgram();
    virtual void AppendTrailer(std::uint32_t buffer);
    virtual void BuildUntriggered();
    virtual void BuildPostTrigger();
    virtual void BuildPreTrigger();

    void Emit(std::uint32_t w) { program_.emit(w); }
    void EmitRelocated() { program_.marks.push_back(program_.words.size()); }
    void PadToFourWords() { program_.pad_to_four(); }
    void Relocate() { program_.relocate(); }
    void EmitVariableList();
    void BuildContinuous(std::uint32_t buffer);
    int ComputeRecordSize();
    int Load(std::uint32_t buffer);
    // 1 removed (or nothing installed), 0 the board did not confirm.
    int Remove(int service);
    void Reset();

    const std::vector<std::uint32_t>& ProgramWords() const { return program_.words; }
    std::uint32_t EndAddress() const { return end_address_; }
    int RecordSize() const { return record_size_; }
    int Instance() const { return instance_; }
    CTraceVarList& Vars() { return vars_; }
    const CTraceVarList& Vars() const { return vars_; }
    void SetOptions(CCaptureOptions* o) { options_ = o; }
    CCaptureOptions& Options() const { return *options_; }
    // Records of the data area the trailer of the current build describes.
    std::int64_t TrailerRecords() const { return trailer_records_; }

protected:
    CaptureGenParams Params(int sample_count, int offset) const;
    std::int32_t SendCommands(const std::vector<ZuCmdRec>& records, std::int32_t* result,
                              std::int32_t* send_code = nullptr);

    std::uint32_t end_address_ = 0;
    std::uint32_t pointer_word_ = 0;
    HsWordProgram program_;
    std::uint32_t loaded_address_ = 0;
    std::uint32_t loaded_words_ = 0;
    int instance_ = -1;
    int record_size_ = 0;
    CCaptureOptions* options_ = nullptr;
    CTraceVarList vars_;
    std::int32_t board_ = -1;
    VAR_AddrTable* table_ = nullptr;
    int sample_count_ = 0;
    int offset_ = 0;
    std::int64_t trailer_records_ = 0;
    std::array<std::uint32_t, 16> trailer_{};
};

class CServiceCapture;
// Writes a capture's experiment information into its MAT file (MATLAB's MAT
// interface lives with the MEX commands); raises its own errors.
using SvcExperimentInfoWriter = void (*)(CServiceCapture& capture);
void svc_set_experiment_info_writer(SvcExperimentInfoWriter writer);
SvcExperimentInfoWriter svc_experiment_info_writer();

class CServiceCapture : public CServiceProgram {
public:
    CServiceCapture() = default;
    ~CServiceCapture() override;

    int Install(int service) override;
    int Generate(std::uint32_t buffer, int sample_count, int offset) override;
    void AppendTrailer(std::uint32_t buffer) override;
    void BuildUntriggered() override;
    void BuildPostTrigger() override;
    void BuildPreTrigger() override;

    void Init(int service, double step_size, CCaptureOptions* options, int processor_id,
              const std::string& processor, const std::string& board, VAR_AddrTable* table);
    // The version check on a read version table (raises 128 or 129).
    void CheckVersions(const SvcVersionInfo& v);
    int Arm();
    void Stop();
    int TriggerState();
    int CaptureState();
    std::uint32_t Reserve(int count);
    void Release(std::uint32_t mask);

    // The records of this capture (Part of a group fetch): s start sample (0
    // none), n the group's count, c in: wanted (-1 all), out: delivered.
    std::vector<std::uint32_t> Fetch(int s, int n, int& c);
    double RecordTime(const std::uint32_t* record) const;
    void AppendStream(const double* block, int columns, int rows);
    void InitStream();

    bool IsTriggerProcessor() const { return processor_id == trigger_processor_id_; }
    bool Armed() const { return buffer_ != 0; }
    bool TakesPart() const {
        return vars_.ElementCount() > 0 || (!Options().Continuous() && IsTriggerProcessor());
    }

    // Fields (read and set by the group).
    std::string processor;
    std::string board_name;
    int processor_id = 0;
    int service = 1;
    double step_size = 0;
    int max_samples_per_second = 0;
    int start_sample = 0;
    int sample_count = 200;
    double start_time = 0;
    double stop_time = 0;
    std::string file_name;
    double time_origin = -1.0;
    double window_start = 0;
    double window_end = 0;
    bool factors_known = false;
    double factor_first = 0;
    double factor_second = 0;

    void SetTriggerProcessor(int id) { trigger_processor_id_ = id; }
    int TriggerProcessor() const { return trigger_processor_id_; }
    void SetMask(std::uint32_t m) { mask_ = m; }
    std::uint32_t Mask() const { return mask_; }
    std::uint32_t ReservationTable() const { return reservation_table_; }
    std::uint32_t Buffer() const { return buffer_; }
    std::uint32_t BufferBytes() const { return buffer_bytes_; }
    int ArmingOffset() const { return arming_offset_; }
    int ArmingCount() const { return arming_count_; }
    int SamplesRemaining() const { return remaining_; }
    std::int32_t BoardIndex() const { return board_; }
    bool FirstFetch() const { return first_fetch_; }
    const std::array<std::uint32_t, 16>& Header() const { return header_; }
    // The arming window of step 3 (also for tests).
    static void ArmingWindow(bool trigger_processor, bool trigger_on, int processors,
                             int start_sample, int sample_count, int* offset, int* count);
    // Bytes the board buffer needs: 64-bit, covering the staged program and
    // every record up to the trailer's end; at least 128. -1 when too large.
    static std::int64_t BufferBytesFor(std::int64_t record_size, std::int64_t records,
                                       std::size_t program_words);

private:
    // A board lock held for one step; error 104 when it cannot be had.
    class Locked {
    public:
        explicit Locked(std::int32_t board) : board_(board) {
            if (svc_io().Lock(board) != 0)
                svc_raise(104);
        }
        ~Locked() { svc_io().Unlock(board_); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        std::int32_t board_;
    };
    void RefreshHeader();
    std::uint32_t ReadWord(std::uint32_t address);
    void ReadRecords(std::uint32_t address, std::uint64_t words, std::uint32_t* out);
    void WriteWord(std::uint32_t address, std::uint32_t value);
    std::uint32_t InBuffer(std::uint32_t address) const;
    std::uint64_t RingDistance() const;
    void ReadRing(std::uint32_t count, std::vector<std::uint32_t>& out);
    void GiveBack(std::uint32_t records);
    void CheckStamps(const std::vector<std::uint32_t>& block);
    void FreeBuffer();
    void SettlePending();
    std::vector<std::uint32_t> FetchLinear(int s, int n, int& c);
    std::vector<std::uint32_t> FetchRing(int s, int n, int& c);
    std::vector<std::uint32_t> FetchContinuous(int n, int& c);
    std::vector<std::uint32_t> FetchRemote(int s, int n, int& c);
    void AlignBySamples(int n, std::vector<std::uint32_t>& block, int& c);
    template <class Pred> void WaitFor(int code, bool header_only_w, Pred done);

    int trigger_processor_id_ = -1;
    std::uint32_t buffer_ = 0;
    std::uint32_t buffer_bytes_ = 0;
    std::uint32_t reservation_table_ = 0;
    std::uint32_t mask_ = 0;
    int arming_offset_ = 0;
    int arming_count_ = 0;
    int remaining_ = 0;
    int to_deliver_ = 0;
    std::uint32_t read_ = 0;
    std::uint32_t window_address_ = 0;
    std::uint32_t wrap_start_ = 0;
    std::uint32_t wrap_end_ = 0;
    std::array<std::uint32_t, 16> header_{};
    bool first_fetch_ = true;
    // A buffer whose table the board has not confirmed removed: kept, never
    // handed back while the table may still write into it.
    std::uint32_t pending_buffer_ = 0;
    int pending_instance_ = -1;
    bool pending_install_unanswered_ = false;

public:
    StreamState stream;
    std::int32_t stream_header[14] = {};
    bool stream_first = true;
};
